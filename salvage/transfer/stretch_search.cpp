// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/transfer/stretch_search.h"

#include <cstring>

#include "salvage/transfer/crc_splice.h"

namespace tessary {
namespace {

constexpr std::uint64_t kSector = 512;
// How far before the first fault a foreign stretch is looked for. Decoding
// foreign bytes goes wrong within a few kilobytes; the window is kept to
// a hundred or so trial decodes.
constexpr std::size_t kFaultWindow = 64 * 1024;

std::vector<std::uint8_t> Without(std::span<const std::uint8_t> data, std::size_t at, std::size_t length) {
  std::vector<std::uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at + length), data.end());
  return out;
}

// Where `length` bytes repeat the `length` bytes before them: a stretch
// written twice. In compressed data a repeat of a sector's length is no
// chance.
std::optional<RestoredData> RemoveRepeat(std::span<const std::uint8_t> data, std::size_t length, DataCheck& check) {
  if (length == 0 || data.size() < 2 * length) return std::nullopt;
  for (std::size_t at = 0; at + 2 * length <= data.size() && !check.Exhausted(); ++at) {
    if (std::memcmp(data.data() + at, data.data() + at + length, length) != 0) continue;
    std::vector<std::uint8_t> candidate = Without(data, at + length, length);
    if (check.Proves(candidate))
      return RestoredData{std::move(candidate), "a duplicated " + std::to_string(length) + "-byte stretch removed"};
  }
  return std::nullopt;
}

std::string ForeignText(std::size_t length) { return std::to_string(length) + " inserted bytes removed"; }

// Stored data: every place the stretch may start, each tried by its CRC-32
// alone.
std::optional<RestoredData> RemoveStoredStretch(std::span<const std::uint8_t> data, std::size_t length,
                                                DataCheck& check) {
  const CrcSplice crcs(data);
  const std::size_t size = data.size();
  for (std::size_t at = 0; at + length <= size; ++at) {
    if (at % 4096 == 0 && !check.Trial()) break;
    const std::uint32_t crc = CrcSplice::Join(crcs.Of(0, at), crcs.Of(at + length, size), size - at - length);
    if (check.Witnessed(crc)) return RestoredData{Without(data, at, length), ForeignText(length)};
  }
  return std::nullopt;
}

// Deflate data: the stretch starts before the first fault, where a disk's
// sector starts.
std::optional<RestoredData> RemoveDeflatedStretch(std::span<const std::uint8_t> data, std::size_t length,
                                                  std::uint64_t fileOffset, DataCheck& check) {
  const std::optional<DataCheck::Fault> fault = check.FirstFault(data);
  if (!fault) return std::nullopt;
  const std::size_t low = fault->input > kFaultWindow ? fault->input - kFaultWindow : 0;
  // The judge may find the fault a little before the first foreign byte
  // (the symbol that broke began before it): one sector past it is tried too.
  std::uint64_t at = (fileOffset + fault->input + kSector) / kSector * kSector;
  for (; at >= fileOffset && at - fileOffset >= low; at -= kSector) {
    const std::size_t begin = static_cast<std::size_t>(at - fileOffset);
    if (begin + length > data.size()) continue;
    std::vector<std::uint8_t> candidate = Without(data, begin, length);
    if (check.Proves(candidate)) return RestoredData{std::move(candidate), ForeignText(length)};
    if (at < kSector) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<RestoredData> RemoveInsertedStretch(std::span<const std::uint8_t> data, std::size_t extra,
                                                  std::uint64_t fileOffset, DataCheck& check) {
  if (extra == 0 || extra >= data.size()) return std::nullopt;
  if (auto repeat = RemoveRepeat(data, extra, check)) return repeat;
  return check.deflated() ? RemoveDeflatedStretch(data, extra, fileOffset, check)
                          : RemoveStoredStretch(data, extra, check);
}

}  // namespace tessary
