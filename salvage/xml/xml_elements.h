// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tessary {

// One start tag as the parser read it, names given as XmlName(namespace, local).
struct XmlStartTag {
  std::string_view name;
  const char** attributes;  // name, value, name, value, ..., nullptr
  std::size_t offset = 0;   // of its '<'
  std::size_t length = 0;   // through its '>'
  int depth = 0;            // 0 for the root
  // The value of the attribute named XmlName(namespace, local), or nullptr.
  const char* Attribute(std::string_view name) const;
};

// One end tag; an empty element's end lies at its start tag's end.
struct XmlEndTag {
  std::string_view name;
  std::size_t offset = 0;  // of its "</", or of the empty element's "/>"
  bool empty = false;      // the element was written <a/>
  int depth = 0;
};

struct XmlWalk {
  std::function<void(const XmlStartTag&)> onStart;
  std::function<void(const XmlEndTag&)> onEnd;
  // Each namespace the root element's start tag declares, by prefix ("" for the default).
  std::function<void(std::string_view prefix, std::string_view uri)> onRootNamespace;
};

// Reads `xml` with namespaces resolved, calling `walk`'s handlers as far as it
// is well-formed; true when all of it is.
bool WalkXmlElements(std::string_view xml, const XmlWalk& walk);

// A namespace and local name as WalkXmlElements names an element or attribute.
std::string XmlName(std::string_view uri, std::string_view local);

}  // namespace tessary
