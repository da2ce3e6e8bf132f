// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>

namespace tessary {

// Hands `xml` to `parser` in pieces of `piece` bytes, while `goOn` (when
// given) says so: expat copies whatever one call hands it, so a large part
// handed whole would be held twice. False once expat refuses a piece; the
// final call that ends the document is left to the caller.
inline bool ParseInPieces(XML_Parser parser, std::string_view xml, std::size_t piece,
                          const std::function<bool()>& goOn = {}) {
  for (std::size_t at = 0; at < xml.size() && (!goOn || goOn()); at += piece) {
    const std::size_t size = std::min(piece, xml.size() - at);
    if (XML_Parse(parser, xml.data() + at, static_cast<int>(size), XML_FALSE) != XML_STATUS_OK) return false;
  }
  return true;
}

}  // namespace tessary
