// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/zip/member_name.h"

#include <zlib.h>

#include <algorithm>

#include "salvage/zip/latin1.h"
#include "salvage/zip/zip_format.h"
#include "platform/little_endian.h"

namespace tessary {

// Decides how the raw bytes of a member name become text. The UTF-8 check steers the rest: bytes
// that pass are kept as they are, and others are widened. A name needs bit 11 when it passes and
// is not plain ASCII, and a name from a Unicode Path field must pass as well.
bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The top bits of the first byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // stray continuation byte such as 0x80 gets 0 and is refused.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    // The mask drops the length bits: for C3 A4 it is 0x1F, leaving 3, and the loop makes (3 << 6)
    // | 0x24 = 0xE4.
    std::uint32_t value = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::string MemberNameText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return WidenLatin1(bytes);
}

bool NeedsUtf8Flag(std::string_view bytes) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !ascii && IsValidUtf8(bytes);
}

// Info-ZIP's layout: version 1, the CRC-32 of the header's name, then the
// UTF-8 name (APPNOTE.TXT 4.6.9).
std::optional<std::string> UnicodePathName(std::string_view extra, std::string_view rawName) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = LittleEndian16(bytes + at), size = LittleEndian16(bytes + at + 2);
    // A field that claims more bytes than are left ends the search before anything past the buffer
    // is read.
    if (at + 4 + size > extra.size()) break;
    // The version byte and CRC-32 take five bytes, so a size above 5 means a name that is not
    // empty.
    if (id == zip::kExtraUnicodePath && size > 5 && bytes[at + 4] == 1) {
      const auto crc = static_cast<std::uint32_t>(
          ::crc32(0, reinterpret_cast<const Bytef*>(rawName.data()), static_cast<uInt>(rawName.size())));
      const std::string name(extra.substr(at + 9, size - 5));
      if (LittleEndian32(bytes + at + 5) == crc && IsValidUtf8(name) && name.find('\0') == std::string::npos) return name;
    }
    at += 4 + size;
  }
  return std::nullopt;
}

}  // namespace tessary
