// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_tail.h"

#include <utility>

namespace tessary {
namespace {

struct Tag {
  enum class Kind { Start, End, Empty, Other, Broken, Cut };
  Kind kind = Kind::Cut;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view name;
};

bool EndsName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '<';
}

std::string_view NameAt(std::string_view s, std::size_t at) {
  std::size_t end = at;
  while (end < s.size() && !EndsName(s[end])) ++end;
  return s.substr(at, end - at);
}

// Comments, CDATA sections, processing instructions and declarations: markup
// that opens and closes nothing.
Tag OtherMarkup(std::string_view s, std::size_t lt) {
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
  for (const auto& [open, close] : kKinds) {
    if (s.substr(lt, open.size()) != open) continue;
    const std::size_t end = s.find(close, lt + open.size());
    if (end == std::string_view::npos) return Tag{};
    return Tag{Tag::Kind::Other, lt, end + close.size(), {}};
  }
  return Tag{Tag::Kind::Broken, lt, lt + 1, {}};
}

Tag EndTag(std::string_view s, std::size_t lt) {
  const std::string_view name = NameAt(s, lt + 2);
  std::size_t at = lt + 2 + name.size();
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
  if (at == s.size()) return Tag{};
  if (name.empty() || s[at] != '>') return Tag{Tag::Kind::Broken, lt, at, {}};
  return Tag{Tag::Kind::End, lt, at + 1, name};
}

// A start tag ends at the first '>' outside quotes; a '<' before it means
// the tag is broken and the '<' begins the next one.
Tag StartTag(std::string_view s, std::size_t lt) {
  const std::string_view name = NameAt(s, lt + 1);
  if (name.empty()) return Tag{Tag::Kind::Broken, lt, lt + 1, {}};
  char quote = 0;
  for (std::size_t at = lt + 1 + name.size(); at < s.size(); ++at) {
    const char c = s[at];
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == '<') return Tag{Tag::Kind::Broken, lt, at, {}};
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      return Tag{Tag::Kind::Broken, lt, at, {}};
    } else if (c == '>') {
      return Tag{s[at - 1] == '/' ? Tag::Kind::Empty : Tag::Kind::Start, lt, at + 1, name};
    }
  }
  return Tag{};
}

Tag NextTag(std::string_view s, std::size_t from) {
  const std::size_t lt = s.find('<', from);
  if (lt == std::string_view::npos || lt + 1 == s.size()) return Tag{};
  if (s[lt + 1] == '/') return EndTag(s, lt);
  if (s[lt + 1] == '!' || s[lt + 1] == '?') return OtherMarkup(s, lt);
  return StartTag(s, lt);
}

class TailReader {
 public:
  explicit TailReader(std::string_view s) : s_(s) {}

  XmlTail Run() {
    for (Tag tag = NextTag(s_, 0); tag.kind != Tag::Kind::Cut; tag = NextTag(s_, tag.end)) {
      if (tag.kind == Tag::Kind::Start) open_.push_back({tag.name, tag.begin});
      if (tag.kind == Tag::Kind::Empty) Whole(tag.begin, tag.end);
      if (tag.kind == Tag::Kind::End) OnEnd(tag);
      if (tag.kind != Tag::Kind::Broken) tail_.markupEnd = tag.end;
    }
    for (const Open& open : open_) tail_.runningOn.push_back({std::string(open.name), open.begin, open.wholeChild});
    return std::move(tail_);
  }

 private:
  // An element that ends where it began, in the stretch: a step at the
  // outermost level, or a child of the element open around it.
  void Whole(std::size_t begin, std::size_t end) {
    if (open_.empty()) tail_.steps.push_back({XmlTailStep::Kind::Element, {begin, end}, {}});
    else open_.back().wholeChild = true;
  }

  // An end tag closes the innermost element of its name begun in the
  // stretch; one that closes none closes an element begun before it, and
  // whatever the stretch left open inside that is broken.
  void OnEnd(const Tag& tag) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].name != tag.name) continue;
      const std::size_t begin = open_[i].begin;
      open_.resize(i);
      Whole(begin, tag.end);
      return;
    }
    open_.clear();
    tail_.steps.push_back({XmlTailStep::Kind::Close, {tag.begin, tag.end}, std::string(tag.name)});
  }

  std::string_view s_;
  struct Open {
    std::string_view name;
    std::size_t begin = 0;  // where its start tag begins
    bool wholeChild = false;
  };
  std::vector<Open> open_;
  XmlTail tail_;
};

}  // namespace

XmlTail ReadXmlTail(std::string_view stretch) { return TailReader(stretch).Run(); }

}  // namespace tessary
