// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/zip/latin1.h"

namespace tessary {

// Turns each byte into the UTF-8 form of the code point with the same value: 0xE9 becomes C3 A9,
// two bytes.
std::string WidenLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace tessary
