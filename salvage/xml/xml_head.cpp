// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_head.h"

#include <expat.h>

#include <algorithm>
#include <climits>

#include "salvage/xml/expat_pieces.h"

namespace tessary {
namespace {

constexpr std::size_t kPiece = 1 << 20;

class HeadReader {
 public:
  explicit HeadReader(std::string_view xml) : xml_(xml), parser_(XML_ParserCreate("UTF-8")) {}
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;
  ~HeadReader() {
    if (parser_) XML_ParserFree(parser_);
  }

  XmlHead Run() {
    if (!parser_ || xml_.size() > INT_MAX) return head_;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &HeadReader::OnStart, &HeadReader::OnEnd);
    XML_SetCharacterDataHandler(parser_, &HeadReader::OnText);
    XML_SetCommentHandler(parser_, [](void* self, const XML_Char*) { Self(self).Commit(); });
    XML_SetProcessingInstructionHandler(parser_,
                                        [](void* self, const XML_Char*, const XML_Char*) { Self(self).Commit(); });
    XML_SetCdataSectionHandler(
        parser_, [](void* self) { Self(self).inCdata_ = true; },
        [](void* self) {
          Self(self).inCdata_ = false;
          Self(self).Commit();
        });
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // Tokens must reach the handlers as soon as they are whole.
    XML_SetReparseDeferralEnabled(parser_, XML_FALSE);
#endif
    // Not final at first: a cut at the end is then no fault, just more to
    // come. Fed in pieces, since expat copies whatever one call hands it.
    const bool ok = ParseInPieces(parser_, xml_, kPiece);
    head_.wellFormed = ok && XML_Parse(parser_, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
    head_.failedAt = ok ? xml_.size() : static_cast<std::size_t>(std::max<XML_Index>(0, XML_GetErrorByteIndex(parser_)));
    if (head_.wellFormed) head_.end = xml_.size();
    // Every event that opens or closes an element is committed at once, so
    // the open elements are those at the committed end.
    head_.open = std::move(open_);
    return head_;
  }

 private:
  static HeadReader& Self(void* self) { return *static_cast<HeadReader*>(self); }

  std::size_t EventEnd() const {
    return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)) +
           static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
  }

  // The end tag of an empty element is an event of no bytes at its start.
  void Commit() { head_.end = std::max(head_.end, EventEnd()); }

  static void OnStart(void* self, const XML_Char* name, const XML_Char**) {
    auto& reader = Self(self);
    reader.open_.emplace_back(name);
    reader.head_.rootStarted = true;
    reader.Commit();
  }

  static void OnEnd(void* self, const XML_Char*) {
    auto& reader = Self(self);
    reader.open_.pop_back();
    reader.Commit();
  }

  // Text counts only once markup follows it: text running into a cut or a
  // fault may itself be damaged.
  static void OnText(void* self, const XML_Char*, int) {
    auto& reader = Self(self);
    const std::size_t end = reader.EventEnd();
    if (!reader.inCdata_ && end < reader.xml_.size() && reader.xml_[end] == '<') reader.Commit();
  }

  std::string_view xml_;
  XML_Parser parser_;
  XmlHead head_;
  std::vector<std::string> open_;
  bool inCdata_ = false;
};

}  // namespace

XmlHead ReadXmlHead(std::string_view xml) { return HeadReader(xml).Run(); }

}  // namespace tessary
