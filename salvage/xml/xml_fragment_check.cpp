// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_fragment_check.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "salvage/xml/expat_pieces.h"

namespace tessary {
namespace {

using Parser = std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)>;

struct RootTag {
  XML_Parser parser = nullptr;
  std::string_view xml;
  std::string start;
  std::string name;
};

void OnRootStart(void* data, const XML_Char* name, const XML_Char**) {
  auto& root = *static_cast<RootTag*>(data);
  const auto begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(root.parser));
  root.start = std::string(root.xml.substr(begin, static_cast<std::size_t>(XML_GetCurrentByteCount(root.parser))));
  root.name = name;
  XML_StopParser(root.parser, XML_FALSE);
}

}  // namespace

XmlFragmentCheck::XmlFragmentCheck(std::string_view head) {
  Parser parser(XML_ParserCreate("UTF-8"), &XML_ParserFree);
  if (!parser || head.size() > INT_MAX) return;
  RootTag root{parser.get(), head, {}, {}};
  XML_SetUserData(parser.get(), &root);
  XML_SetStartElementHandler(parser.get(), &OnRootStart);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
  XML_SetReparseDeferralEnabled(parser.get(), XML_FALSE);
#endif
  // In pieces, stopping at the root's start tag: expat copies whatever one call hands it.
  ParseInPieces(parser.get(), head, 1 << 16, [&root] { return root.start.empty(); });
  // An empty root element has no content to take more.
  if (root.start.empty() || root.start.ends_with("/>")) return;
  rootStart_ = std::move(root.start);
  rootEnd_ = "</" + root.name + ">";
}

// The parser resolves namespaces here, so an undeclared prefix is a fault.
bool XmlFragmentCheck::Fits(std::string_view content) const {
  if (rootStart_.empty()) return false;
  const std::string document = rootStart_ + std::string(content) + rootEnd_;
  if (document.size() > INT_MAX) return false;
  Parser parser(XML_ParserCreateNS("UTF-8", '\x01'), &XML_ParserFree);
  return parser && XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
}

}  // namespace tessary
