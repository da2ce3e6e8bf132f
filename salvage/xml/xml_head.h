// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// How far a piece of XML holds up, as the XML parser (expat) sees it.
struct XmlHead {
  // Length of the longest well-formed beginning that ends just after markup
  // (a tag, comment, processing instruction or CDATA section) or after text
  // that markup follows.
  std::size_t end = 0;
  std::vector<std::string> open;  // the elements open at `end`, outermost first
  bool rootStarted = false;       // the root element's start tag lies within `end`
  std::size_t failedAt = 0;       // where the parser found the first fault, or the input's size
  bool wellFormed = false;        // the whole input is one well-formed document
};

XmlHead ReadXmlHead(std::string_view xml);

inline bool IsWellFormedXml(std::string_view xml) { return ReadXmlHead(xml).wellFormed; }

}  // namespace tessary
