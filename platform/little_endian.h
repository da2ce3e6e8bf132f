// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

// Little-endian numbers as ZIP and the other formats we read lay them out.
namespace tessary {

inline std::uint16_t LittleEndian16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t LittleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(LittleEndian16(p)) | (static_cast<std::uint32_t>(LittleEndian16(p + 2)) << 16);
}

}  // namespace tessary
