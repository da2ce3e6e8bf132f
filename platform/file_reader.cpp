// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/file_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_search.h"
#include "platform/little_endian.h"
#include "platform/posix_io.h"

namespace tessary {
namespace {
// Serves reads at any offset and a forward search out of one buffer holding a single contiguous
// window of the file. Read and Find check whether the bytes they need lie in the window and call
// Fill to move it when they do not; U16 and U32 decode what Read copies. As these calls may move
// the window, threads sharing a reader need a lock.
constexpr std::size_t kBufferSize = 1 << 17;
}

FileReader::FileReader(int fd, std::uint64_t length) : fd_(fd), length_(length), buffer_(kBufferSize) {}

// A failed or empty read leaves the window with size 0, so no later offset counts as buffered and
// the next access tries the file again.
bool FileReader::Fill(std::uint64_t offset) {
  long long got = ReadAt(fd_, buffer_.data(), buffer_.size(), offset);
  bufferStart_ = offset;
  bufferSize_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  return bufferSize_ > 0;
}

std::size_t FileReader::Read(std::uint64_t offset, void* out, std::size_t size) {
  auto* dest = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < size) {
    std::uint64_t at = offset + done;
    bool inBuffer = at >= bufferStart_ && at < bufferStart_ + bufferSize_;
    if (!inBuffer && !Fill(at)) break;
    std::size_t skip = static_cast<std::size_t>(at - bufferStart_);
    std::size_t take = std::min(size - done, bufferSize_ - skip);
    std::memcpy(dest + done, buffer_.data() + skip, take);
    done += take;
  }
  return done;
}

std::optional<std::uint16_t> FileReader::U16(std::uint64_t offset) {
  unsigned char b[2];
  if (Read(offset, b, 2) != 2) return std::nullopt;
  return LittleEndian16(b);
}

std::optional<std::uint32_t> FileReader::U32(std::uint64_t offset) {
  unsigned char b[4];
  if (Read(offset, b, 4) != 4) return std::nullopt;
  return LittleEndian32(b);
}

std::optional<std::uint64_t> FileReader::Find(std::string_view pattern, std::uint64_t from, std::uint64_t to) {
  to = std::min(to, length_);
  const std::size_t n = pattern.size();
  // A match must end by `to`: with 4 bytes to find and `to` at 100, the last offset returned is
  // 96.
  while (from + n <= to) {
    bool inBuffer = from >= bufferStart_ && from + n <= bufferStart_ + bufferSize_;
    if (!inBuffer && (!Fill(from) || bufferSize_ < n)) return std::nullopt;
    std::size_t skip = static_cast<std::size_t>(from - bufferStart_);
    // At least n here, so `from` moves on each round: a full window of 131072 and n = 4 advance it
    // by 131069.
    std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(bufferStart_ + bufferSize_, to) - from);
    const auto* base = buffer_.data() + skip;
    const auto* hit = FindBytes(base, span, reinterpret_cast<const unsigned char*>(pattern.data()), n);
    if (hit) return from + static_cast<std::size_t>(hit - base);
    // Look again at the last n-1 bytes, which may start a match across the buffer's end.
    from += span - (n - 1);
  }
  return std::nullopt;
}

}  // namespace tessary
