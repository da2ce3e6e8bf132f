// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tessary {

// The CRC-32 of any stretch of a buffer, and of stretches joined, without
// reading the bytes again: from the CRC-32 of every beginning and zlib's
// crc32_combine. A CRC-32 is linear, so the CRC-32 of B follows from those
// of A and of A followed by B (crc(AB) = crc(A) shifted by |B| xor crc(B)).
// A stored member with bytes lost or put in can then be tried at every
// place in a few operations each.
class CrcSplice {
 public:
  explicit CrcSplice(std::span<const std::uint8_t> data);

  // The CRC-32 of data[begin, end).
  std::uint32_t Of(std::size_t begin, std::size_t end) const;

  // The CRC-32 of `first` (of any length) followed by `secondLength` bytes
  // whose CRC-32 is `second`.
  static std::uint32_t Join(std::uint32_t first, std::uint32_t second, std::size_t secondLength);

 private:
  std::vector<std::uint32_t> prefix_;  // prefix_[i]: the CRC-32 of data[0, i)
};

}  // namespace tessary
