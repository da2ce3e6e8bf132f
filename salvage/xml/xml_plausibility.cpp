// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_plausibility.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "salvage/odf/odf_namespaces.h"
#include "salvage/odf/odf_vocabulary.h"

namespace tessary {
namespace {

constexpr std::size_t kLongestName = 256;
constexpr std::size_t kMostNames = 64;      // prefixed names judged per tag
constexpr std::size_t kMostDeclared = 512;  // beyond so many declarations, prefixes are not judged

bool IsSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameStart(std::uint8_t c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool IsName(std::uint8_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// How many bytes of `terminator` are matched once `c` follows the first
// `matched` of them. On a mismatch the bytes read may still end with a
// shorter beginning of it: "]]]>" ends a CDATA section, "--->" a comment.
std::size_t MatchedAfter(std::string_view terminator, std::size_t matched, char c) {
  if (c == terminator[matched]) return matched + 1;
  for (std::size_t k = matched; k > 0; --k) {
    // the last k bytes read are terminator[matched - k + 1, matched) and c
    if (terminator[k - 1] == c && terminator.substr(0, k - 1) == terminator.substr(matched - k + 1, k - 1)) return k;
  }
  return 0;
}

// An OpenDocument part declares its namespaces on the root, and every later
// tag copies their names from there: one flipped bit in a declaration passes
// as text but leaves LibreOffice unable to read the part. So a namespace in
// OpenDocument's own space must be one it defines (OpenDocument 1.0 to 1.3),
// and one that starts like an OASIS name must be spelt as OASIS spells them.
constexpr std::string_view kOdfSpace = "urn:oasis:names:tc:opendocument:xmlns:";
constexpr std::string_view kOdfNamespaces[] = {
    "animation:1.0", "chart:1.0",    "config:1.0",       "container",       "database:1.0",        "datastyle:1.0",
    "digitalsignature:1.0", "dr3d:1.0", "drawing:1.0",   "form:1.0",        "manifest:1.0",        "meta:1.0",
    "of:1.2",        "office:1.0",   "presentation:1.0", "script:1.0",      "smil-compatible:1.0", "style:1.0",
    "svg-compatible:1.0", "table:1.0", "text:1.0",       "xsl-fo-compatible:1.0",
};

bool PlausibleNamespace(std::string_view uri) {
  // OASIS names its namespaces "urn:oasis:names:tc:<committee>:..."
  if (uri.starts_with("urn:oasis:") && !uri.starts_with("urn:oasis:names:tc:")) return false;
  if (!uri.starts_with("urn:oasis:names:tc:opendocument:")) return true;
  if (!uri.starts_with(kOdfSpace)) return false;
  for (std::string_view known : kOdfNamespaces)
    if (uri.substr(kOdfSpace.size()) == known) return true;
  return false;
}

// Beside its own, every OpenDocument writer declares the same few namespaces
// under the same prefixes (LibreOffice's extensions, W3C's, OpenOffice's),
// so a flipped bit in one of those names, which passes as text, shows, and
// shows at the byte it changed. Its own namespaces are judged above: the
// prefixes of those were spelt otherwise before OpenDocument.
std::string_view UsualSpelling(std::string_view attribute) {
  if (!attribute.starts_with("xmlns:")) return {};
  const std::string_view usual = odf_ns::UsualNamespace(attribute.substr(6));
  return usual.starts_with("urn:oasis:") ? std::string_view{} : usual;
}

// OpenDocument writes a colour as "#rrggbb"; the few attributes named so
// that hold a word hold one of these. A flipped bit in a colour passes as
// text, and a reader drops the colour, or the style, it cannot read.
bool PlausibleColour(std::string_view value) {
  constexpr std::string_view kWords[] = {"transparent", "font-color", "true", "false"};
  if (std::find(std::begin(kWords), std::end(kWords), value) != std::end(kWords)) return true;
  return value.size() == 7 && value[0] == '#' &&
         std::all_of(value.begin() + 1, value.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The root of an OpenDocument part in the office namespace is one of the
// few the format defines; a damaged letter in it leaves a part that no
// reader takes.
bool PlausibleRoot(std::string_view name) {
  constexpr std::string_view kOfficeRoots[] = {"office:document",        "office:document-content",
                                               "office:document-styles", "office:document-meta",
                                               "office:document-settings"};
  if (!name.starts_with("office:")) return true;
  for (std::string_view root : kOfficeRoots)
    if (name == root) return true;
  return false;
}

}  // namespace

std::size_t XmlPlausibility::Feed(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (state_ == State::Broken || !Utf8(data[i]) || !Step(data[i])) {
      state_ = State::Broken;
      return i;
    }
  }
  return size;
}

bool XmlPlausibility::Utf8(std::uint8_t c) {
  if (continuation_ > 0) {
    if ((c & 0xC0) != 0x80) return false;
    --continuation_;
    return true;
  }
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  if (c >= 0xC2 && c <= 0xDF) continuation_ = 1;
  else if (c >= 0xE0 && c <= 0xEF) continuation_ = 2;
  else if (c >= 0xF0 && c <= 0xF4) continuation_ = 3;
  else return false;
  return true;
}

bool XmlPlausibility::TextByte(std::uint8_t c) {
  if (c == '<') {
    state_ = State::Less;
  } else if (c == '&') {
    if (Outside()) return false;
    afterEntity_ = State::Text;
    entityLength_ = 0;
    state_ = State::Entity;
  } else if (Outside() && !IsSpace(c)) {
    return false;  // text outside the root element
  }
  return true;
}

bool XmlPlausibility::StartTagDone() {
  if (Outside() && rootSeen_) return false;  // a second root
  if (!NamesDeclared()) return false;
  rootSeen_ = true;
  open_.push_back(name_);
  state_ = State::Text;
  return true;
}

// Names in a tag may use a prefix that the same tag declares further on, so
// the names are judged when the tag ends. A fragment does not see the
// declarations and judges none.
void XmlPlausibility::NoteUse(const std::string& name, bool attribute) {
  if (name.find(':') != std::string::npos && used_.size() < kMostNames) used_.push_back({name, attribute});
}

void XmlPlausibility::Declare(const std::string& prefix, const std::string& uri) {
  if (!declared_) declared_ = std::make_shared<std::vector<Declared>>();
  if (declared_->size() == kMostDeclared) return;
  for (const Declared& known : *declared_)
    if (known.prefix == prefix) return;
  if (declared_.use_count() > 1) declared_ = std::make_shared<std::vector<Declared>>(*declared_);
  declared_->push_back({prefix, OdfVocabularyOf(uri)});
}

// Whether every prefix the tag uses is declared, and no name in one of
// OpenDocument's namespaces is a near miss of a name it defines: a flipped
// bit that turns "svg:width" into "svg:widh" keeps the XML well-formed for
// kilobytes, and only the vocabulary tells such a reading from the right one.
bool XmlPlausibility::NamesDeclared() const {
  if (fragment_ || (declared_ && declared_->size() == kMostDeclared)) return true;
  for (const Use& use : used_) {
    const std::size_t colon = use.name.find(':');
    const std::string_view prefix = std::string_view(use.name).substr(0, colon);
    if (prefix == "xml") continue;
    const Declared* found = FindDeclared(prefix);
    if (!found) return false;
    if (found->vocabulary &&
        NearMissOfDefinedName(*found->vocabulary, std::string_view(use.name).substr(colon + 1), use.attribute))
      return false;
  }
  return true;
}

const XmlPlausibility::Declared* XmlPlausibility::FindDeclared(std::string_view prefix) const {
  if (declared_)
    for (const Declared& known : *declared_)
      if (known.prefix == prefix) return &known;
  return nullptr;
}

// Whether the attribute being read holds a colour of OpenDocument's own.
bool XmlPlausibility::ColourAttribute() const {
  const std::size_t colon = attrName_.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view local = std::string_view(attrName_).substr(colon + 1);
  if (local != "color" && !local.ends_with("-color")) return false;
  const Declared* found = FindDeclared(std::string_view(attrName_).substr(0, colon));
  return found && found->vocabulary;
}

bool XmlPlausibility::EndTagDone() {
  if (open_.empty() && fragment_) {  // closes an element opened before the fragment
    state_ = State::Text;
    return true;
  }
  if (open_.empty() || open_.back() != name_) return false;
  open_.pop_back();
  state_ = State::Text;
  return true;
}

bool XmlPlausibility::Step(std::uint8_t c) {
  switch (state_) {
    case State::Text:
      return TextByte(c);
    case State::Less:
      if (c == '/') {
        name_.clear();
        state_ = State::EndName;
      } else if (c == '!') {
        state_ = State::Bang;
      } else if (c == '?') {
        terminator_ = "?>";
        matched_ = 0;
        state_ = State::Special;
      } else if (IsNameStart(c)) {
        if (Outside() && rootSeen_) return false;
        name_.assign(1, static_cast<char>(c));
        used_.clear();
        state_ = State::StartName;
      } else {
        return false;
      }
      return true;
    case State::StartName:
      if (IsName(c)) {
        name_ += static_cast<char>(c);
        return name_.size() <= kLongestName;
      }
      if (Outside() && !PlausibleRoot(name_)) return false;
      NoteUse(name_, false);
      if (IsSpace(c)) state_ = State::InTag;
      else if (c == '>') return StartTagDone();
      else if (c == '/') state_ = State::EmptyEnd;
      else return false;
      return true;
    case State::InTag:
    case State::AfterValue:
      if (IsSpace(c)) state_ = State::InTag;
      else if (c == '>') return StartTagDone();
      else if (c == '/') state_ = State::EmptyEnd;
      else if (state_ == State::InTag && IsNameStart(c)) {
        attrName_.assign(1, static_cast<char>(c));
        state_ = State::AttrName;
      }
      else return false;
      return true;
    case State::AttrName:
      if (c == '=') state_ = State::AfterEquals;
      else if (IsSpace(c)) state_ = State::AfterAttrName;
      else if (!IsName(c)) return false;
      else if (attrName_.size() < kLongestName) attrName_ += static_cast<char>(c);
      return true;
    case State::AfterAttrName:
      if (c == '=') state_ = State::AfterEquals;
      else if (!IsSpace(c)) return false;
      return true;
    case State::AfterEquals:
      if (c == '"' || c == '\'') {
        quote_ = c;
        namespaceValue_ = attrName_ == "xmlns" || attrName_.starts_with("xmlns:");
        usualSpelling_ = UsualSpelling(attrName_);
        colourValue_ = !namespaceValue_ && ColourAttribute();
        if (!namespaceValue_) NoteUse(attrName_, true);
        value_.clear();
        state_ = State::AttrValue;
      } else if (!IsSpace(c)) {
        return false;
      }
      return true;
    case State::AttrValue:
      if (c == quote_) {
        if (namespaceValue_ && !PlausibleNamespace(value_)) return false;
        if (!usualSpelling_.empty() && value_ != usualSpelling_) return false;
        if (colourValue_ && !PlausibleColour(value_)) return false;
        if (attrName_.starts_with("xmlns:")) Declare(attrName_.substr(6), value_);
        state_ = State::AfterValue;
        return true;
      } else if (c == '<') {
        return false;
      } else if (c == '&') {
        afterEntity_ = State::AttrValue;
        entityLength_ = 0;
        state_ = State::Entity;
      }
      // Some writers break a long namespace name across lines; the spelling
      // is what is judged.
      if ((namespaceValue_ || colourValue_) && value_.size() < kLongestName && !IsSpace(c)) {
        if (!usualSpelling_.empty() && (value_.size() == usualSpelling_.size() || usualSpelling_[value_.size()] != c))
          return false;
        value_ += static_cast<char>(c);
      }
      return true;
    case State::EmptyEnd:
      if (c != '>' || !NamesDeclared()) return false;
      if (Outside() && rootSeen_) return false;
      rootSeen_ = true;
      state_ = State::Text;
      return true;
    case State::EndName:
      if (IsName(c) && (!name_.empty() || IsNameStart(c))) {
        name_ += static_cast<char>(c);
        return name_.size() <= kLongestName;
      }
      if (name_.empty()) return false;
      if (c == '>') return EndTagDone();
      if (!IsSpace(c)) return false;
      state_ = State::AfterEndName;
      return true;
    case State::AfterEndName:
      if (c == '>') return EndTagDone();
      return IsSpace(c);
    case State::Bang:
      matched_ = 0;
      if (c == '-') terminator_ = "-->";
      else if (c == '[') terminator_ = "]]>";
      else terminator_ = ">";
      if (c == '[' && Outside()) return false;
      state_ = terminator_ == ">" ? State::Declaration : State::Special;
      return c != '>';
    case State::Declaration:
      if (c == '>') state_ = State::Text;
      return true;
    case State::Special:
      // Markup inside a processing instruction (the XML declaration, in
      // practice) is far likelier a damaged "?>" that swallows what follows.
      if (c == '<' && terminator_ == "?>") return false;
      matched_ = MatchedAfter(terminator_, matched_, static_cast<char>(c));
      if (matched_ == terminator_.size()) state_ = State::Text;
      return true;
    case State::Entity:
      if (c == ';') {
        if (entityLength_ == 0) return false;
        state_ = afterEntity_;
        return true;
      }
      return ++entityLength_ <= 12 && (IsName(c) || c == '#');
    case State::Broken:
      return false;
  }
  return false;
}

}  // namespace tessary
