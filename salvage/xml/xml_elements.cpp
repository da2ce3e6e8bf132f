// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_elements.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "salvage/xml/expat_pieces.h"

namespace tessary {
namespace {

constexpr std::size_t kPiece = 1 << 20;
// A character no namespace name can hold, not even as a reference: a space
// can (a line break inside a declaration's value reads as one), and expat
// refuses a document whose namespace holds the separator.
constexpr char kSeparator = '\x01';

class ElementWalker {
 public:
  ElementWalker(std::string_view xml, const XmlWalk& walk)
      : xml_(xml), walk_(walk), parser_(XML_ParserCreateNS("UTF-8", kSeparator)) {}
  ElementWalker(const ElementWalker&) = delete;
  ElementWalker& operator=(const ElementWalker&) = delete;
  ~ElementWalker() {
    if (parser_) XML_ParserFree(parser_);
  }

  bool Run() {
    if (!parser_ || xml_.size() > INT_MAX) return false;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &ElementWalker::OnStart, &ElementWalker::OnEnd);
    XML_SetStartNamespaceDeclHandler(parser_, &ElementWalker::OnNamespace);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // Handlers see each tag as soon as it is whole, so offsets stay exact.
    XML_SetReparseDeferralEnabled(parser_, XML_FALSE);
#endif
    return ParseInPieces(parser_, xml_, kPiece) && XML_Parse(parser_, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
  }

 private:
  static ElementWalker& Self(void* self) { return *static_cast<ElementWalker*>(self); }

  std::size_t Offset() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)); }

  static void OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& walker = Self(self);
    XmlStartTag tag{name, attributes, walker.Offset(), static_cast<std::size_t>(XML_GetCurrentByteCount(walker.parser_)),
                    walker.depth_++};
    walker.lastStartEnd_ = tag.offset + tag.length;
    if (walker.walk_.onStart) walker.walk_.onStart(tag);
  }

  static void OnEnd(void* self, const XML_Char* name) {
    auto& walker = Self(self);
    // The end of an empty element is reported with no bytes of its own.
    const bool empty = XML_GetCurrentByteCount(walker.parser_) == 0;
    const std::size_t offset = empty ? walker.lastStartEnd_ - 2 : walker.Offset();
    XmlEndTag tag{name, offset, empty, --walker.depth_};
    if (walker.walk_.onEnd) walker.walk_.onEnd(tag);
  }

  static void OnNamespace(void* self, const XML_Char* prefix, const XML_Char* uri) {
    auto& walker = Self(self);
    if (walker.depth_ == 0 && walker.walk_.onRootNamespace) walker.walk_.onRootNamespace(prefix ? prefix : "", uri ? uri : "");
  }

  std::string_view xml_;
  const XmlWalk& walk_;
  XML_Parser parser_;
  int depth_ = 0;
  std::size_t lastStartEnd_ = 0;
};

}  // namespace

const char* XmlStartTag::Attribute(std::string_view wanted) const {
  for (const char** at = attributes; at && *at; at += 2)
    if (wanted == *at) return at[1];
  return nullptr;
}

bool WalkXmlElements(std::string_view xml, const XmlWalk& walk) { return ElementWalker(xml, walk).Run(); }

std::string XmlName(std::string_view uri, std::string_view local) {
  std::string name(uri);
  name += kSeparator;
  return name.append(local);
}

}  // namespace tessary
