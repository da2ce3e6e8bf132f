// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/transfer/line_endings.h"

#include <sys/mman.h>

#include <vector>

namespace tessary {
namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// Calls `each(chunk, size, lastOfPrevious)` over the whole file; false on a
// read error.
template <typename Each>
bool ForEachChunk(int fd, std::uint64_t length, Each each) {
  std::vector<std::uint8_t> chunk(kChunk);
  // 0 is not a CR, so an LF that opens the file counts as bare.
  std::uint8_t previous = 0;
  for (std::uint64_t at = 0; at < length;) {
    const long long got = ReadAt(fd, chunk.data(), chunk.size(), at);
    // Reading nothing before `length` is reached also counts as a failure. A short read is fine,
    // since `at` moves on by what was actually read.
    if (got <= 0) return false;
    const std::size_t size = static_cast<std::size_t>(got);
    if (!each(chunk.data(), size, previous)) return false;
    previous = chunk[size - 1];
    at += size;
  }
  return true;
}

}  // namespace

LineEndings CountLineEndings(int fd, std::uint64_t length) {
  LineEndings counts;
  ForEachChunk(fd, length, [&](const std::uint8_t* data, std::size_t size, std::uint8_t before) {
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != kLf) continue;
      // For the first byte of a chunk the prior byte lies in the chunk before, so a pair split
      // between two chunks is still counted as a pair.
      const std::uint8_t prior = i ? data[i - 1] : before;
      (prior == kCr ? counts.crLf : counts.bareLf)++;
    }
    return true;
  });
  return counts;
}

UniqueFd WithoutCrBeforeLf(int fd, std::uint64_t length) {
  UniqueFd undone(::memfd_create("undone", MFD_CLOEXEC));
  if (!undone.valid()) return undone;
  std::vector<std::uint8_t> kept;
  bool heldCr = false;  // a CR that ended the previous chunk, not yet written
  const bool read = ForEachChunk(fd, length, [&](const std::uint8_t* data, std::size_t size, std::uint8_t) {
    kept.clear();
    // Settles the CR held from the previous chunk: it is dropped if this chunk opens with LF, else
    // written ahead of this chunk's bytes.
    if (heldCr && data[0] != kLf) kept.push_back(kCr);
    for (std::size_t i = 0; i < size; ++i) {
      // Only the CR directly before the LF goes: in CR CR LF the first is followed by a CR and
      // kept, which leaves CR LF.
      const bool beforeLf = data[i] == kCr && i + 1 < size && data[i + 1] == kLf;
      if (data[i] == kCr && i + 1 == size) break;  // decided by the next chunk
      if (!beforeLf) kept.push_back(data[i]);
    }
    // Must come after the held CR was settled above, as it overwrites that state.
    heldCr = data[size - 1] == kCr;
    return WriteAll(undone.get(), kept.data(), kept.size());
  });
  // A CR that ends the file has no LF after it and no later chunk to settle it, so it is written
  // here.
  if (read && heldCr && !WriteAll(undone.get(), &kCr, 1)) return UniqueFd();
  return read ? std::move(undone) : UniqueFd();
}

}  // namespace tessary
