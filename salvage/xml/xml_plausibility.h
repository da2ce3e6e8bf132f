// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

struct NamespaceVocabulary;

// Follows decoded XML byte by byte and says where it stops being plausible:
// broken UTF-8, a control character, a malformed tag, an end tag that does not
// close the open element, markup after the root element, or a namespace in
// OpenDocument's space that OpenDocument does not define, a name whose
// namespace prefix was never declared, or a name in one of OpenDocument's
// namespaces that it does not define but nearly does. It is a plain
// value, so a copy taken at any point resumes from there; that is why it is
// used instead of a full parser while trying many repairs of one stream.
class XmlPlausibility {
 public:
  XmlPlausibility() = default;
  // A fragment starts inside elements it does not know: it may close them,
  // and hold text and several elements at its top.
  struct Fragment {};
  explicit XmlPlausibility(Fragment) : fragment_(true) {}

  // Reads `size` more bytes; returns how many of them are plausible (all of
  // them, unless the XML broke).
  std::size_t Feed(const std::uint8_t* data, std::size_t size);

  bool broken() const { return state_ == State::Broken; }
  const std::vector<std::string>& openElements() const { return open_; }

 private:
  enum class State : std::uint8_t {
    Text, Less, StartName, InTag, AttrName, AfterAttrName, AfterEquals, AttrValue, AfterValue, EmptyEnd,
    EndName, AfterEndName, Bang, Declaration, Special, Entity, Broken,
  };

  // A declared prefix, with the names its namespace defines where it is
  // one of OpenDocument's own.
  struct Declared {
    std::string prefix;
    const NamespaceVocabulary* vocabulary;
  };

  bool Step(std::uint8_t c);
  bool Utf8(std::uint8_t c);
  bool TextByte(std::uint8_t c);
  bool StartTagDone();
  bool EndTagDone();
  void NoteUse(const std::string& name, bool attribute);
  void Declare(const std::string& prefix, const std::string& uri);
  bool NamesDeclared() const;
  const Declared* FindDeclared(std::string_view prefix) const;
  bool ColourAttribute() const;
  bool Outside() const { return open_.empty() && !fragment_; }

  State state_ = State::Text;
  State afterEntity_ = State::Text;
  std::uint8_t quote_ = 0;
  std::uint8_t continuation_ = 0;  // UTF-8 continuation bytes still expected
  std::uint8_t entityLength_ = 0;
  std::string_view terminator_;    // what ends a comment, CDATA section or processing instruction
  std::size_t matched_ = 0;        // bytes of the terminator seen
  std::string name_;
  std::string attrName_;
  std::string value_;              // a namespace declaration's or a colour's value, while read
  bool namespaceValue_ = false;
  std::string_view usualSpelling_;  // of the namespace its usual prefix names, while read
  bool colourValue_ = false;        // the value being read is a colour, kept in value_
  std::vector<std::string> open_;
  struct Use {
    std::string name;  // prefix:local-name
    bool attribute;
  };
  std::vector<Use> used_;  // prefixed names of the start tag being read
  // Namespace prefixes declared so far (in OpenDocument, all on the root),
  // shared between copies until one declares more.
  std::shared_ptr<std::vector<Declared>> declared_;
  bool rootSeen_ = false;
  bool fragment_ = false;
};

}  // namespace tessary
