// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/transfer/crc_splice.h"

#include <zlib.h>

namespace tessary {

// One running CRC-32 fills size + 1 entries: prefix_[0] is that of no bytes, 0, and the last
// covers the whole buffer.
CrcSplice::CrcSplice(std::span<const std::uint8_t> data) : prefix_(data.size() + 1) {
  uLong crc = crc32(0, nullptr, 0);
  prefix_[0] = static_cast<std::uint32_t>(crc);
  for (std::size_t i = 0; i < data.size(); ++i) {
    crc = crc32(crc, data.data() + i, 1);
    prefix_[i + 1] = static_cast<std::uint32_t>(crc);
  }
}

std::uint32_t CrcSplice::Join(std::uint32_t first, std::uint32_t second, std::size_t secondLength) {
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

// Requires begin <= end <= the data's size; neither is checked. An empty stretch gives 0, as
// prefix_[end] is then xored with itself.
std::uint32_t CrcSplice::Of(std::size_t begin, std::size_t end) const {
  // crc(A B) = Join(crc(A), 0, |B|) xor crc(B), so crc(B) is the rest.
  return prefix_[end] ^ Join(prefix_[begin], 0, end - begin);
}

}  // namespace tessary
