// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_past_damage.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "salvage/odf/part_roots.h"
#include "salvage/xml/xml_fragment_check.h"
#include "salvage/xml/xml_head.h"
#include "salvage/xml/xml_tail.h"
#include "salvage/xml/xml_text_apart.h"

namespace tessary {
namespace {

// An element open where the recovered text has got to. Elements begun in a
// known stretch and cut by the next unknown one are followed too, so that the
// end tags after that damage can be matched; they are written only where
// their level is known and what the stretch holds of them fits.
struct OpenElement {
  std::string name;
  bool written = true;
};

// The bytes a stretch holds at one level: whole elements and the text between
// them, which are checked together first and one by one when that fails.
struct Level {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  std::vector<ByteRange> elements;
};

// The document's containers, which never carry attributes.
bool IsBareContainer(const std::string& name) {
  static constexpr std::string_view kNames[] = {
      "office:body",  "office:text",  "office:drawing",         "office:presentation", "office:spreadsheet",
      "office:chart", "office:image", "office:automatic-styles", "office:styles",       "office:master-styles",
      "office:font-face-decls"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

class PastDamage {
 public:
  PastDamage(std::string_view head, const std::vector<std::string>& open)
      : out_(head), check_(head), headSize_(head.size()), rootName_(open.empty() ? "" : open.front()) {
    for (const auto& name : open) open_.push_back({name, true});
  }

  // Follows one known stretch after damage. Content goes inside the element
  // that the next end tag closes, or after the last end tag inside the
  // element that tag leaves open; content no matching end tag places sits at
  // a level the damage hides, and is left out.
  void Take(std::string_view stretch) {
    Level level;
    bool levelKnown = false;
    XmlTail tail = ReadXmlTail(stretch);
    for (std::size_t i = 0; i < tail.steps.size(); ++i) {
      const XmlTailStep& step = tail.steps[i];
      if (step.kind == XmlTailStep::Kind::Element) {
        level.begin = std::min(level.begin, step.range.begin);
        level.end = step.range.end;
        level.elements.push_back(step.range);
        continue;
      }
      if (!FindOpen(step.name)) Reopen(tail.steps, i);
      const auto match = FindOpen(step.name);
      if (match) {
        CloseDownTo(*match + 1);
        level.end = step.range.begin;
        Place(stretch, level);
        CloseDownTo(*match);
      }
      levelKnown = match.has_value();
      level = Level{step.range.end, step.range.end, {}};
    }
    if (levelKnown) Place(stretch, level);
    const std::size_t written = levelKnown && !open_.empty() && open_.back().written ? WriteRunningOn(stretch, tail) : 0;
    for (std::size_t i = 0; i < tail.runningOn.size(); ++i) open_.push_back({tail.runningOn[i].name, i < written});
  }

  // Character data of the known stretches that no element carried back,
  // whole between a tag's end and the next tag: its words are still the
  // document's, only where they stood is lost. They are kept at the end of
  // the body `container` names, on pages or in a table of their own where
  // the kind needs one, the body opened again where the damage took it.
  // Call once everything is closed; returns how many pieces it kept.
  std::size_t KeepTextApart(const std::vector<std::string_view>& runs, const std::string& container) {
    std::vector<std::string_view> left = NotYetShown(runs);
    std::erase_if(left, [this](std::string_view run) { return !check_.Fits(TextParagraph(run)); });
    if (left.empty() || container.empty()) return 0;
    std::size_t at = out_.rfind("</" + container + ">");
    std::string block = TextApartBlock(container, left, LastMasterPage(out_));
    if (at == std::string::npos) {
      at = out_.rfind("</");  // the root's end tag
      if (at == std::string::npos || out_.find("<office:body") != std::string::npos) return 0;
      block = "<office:body><" + container + ">" + block + "</" + container + "></office:body>";
    }
    if (!check_.Fits(block)) return 0;
    out_.insert(at, block);
    added_ = true;
    return left.size();
  }

  std::optional<std::string> Finish(const std::vector<std::string_view>& stretches, std::size_t* textApart) {
    CloseDownTo(0);
    const std::size_t kept = KeepTextApart(TextRuns(stretches, rootName_), BodyContainerNamed(out_, stretches));
    if (!added_ || !ReadXmlHead(out_).wellFormed) return std::nullopt;
    if (textApart) *textApart = kept;
    return std::move(out_);
  }

 private:
  // End tags that match no open element close elements whose start tags the
  // damage took. Once a later end tag matches, those elements are opened
  // again: with a bare start tag where they never carry attributes (so
  // nothing of them is lost), and otherwise only followed, never written.
  void Reopen(const std::vector<XmlTailStep>& steps, std::size_t from) {
    std::vector<const std::string*> lost;
    for (std::size_t i = from; i < steps.size(); ++i) {
      if (steps[i].kind != XmlTailStep::Kind::Close) continue;
      const auto match = FindOpen(steps[i].name);
      if (!match) {
        lost.push_back(&steps[i].name);
        continue;
      }
      CloseDownTo(*match + 1);
      bool written = open_.back().written;
      for (auto name = lost.rbegin(); name != lost.rend(); ++name) {
        written = written && IsBareContainer(**name) && check_.Fits("<" + **name + "/>");
        if (written) out_ += "<" + **name + ">";
        open_.push_back({**name, written});
      }
      return;
    }
  }

  // Of the elements the next damage cuts, where their level is known:
  // writes the outermost so many that hold a whole element each and whose
  // start tags and content, closed, fit, and tells how many. The rest are
  // only followed: an element cut before any whole child would show as
  // something it never was.
  std::size_t WriteRunningOn(std::string_view stretch, const XmlTail& tail) {
    const std::vector<XmlRunningOn>& running = tail.runningOn;
    std::size_t most = 0;
    while (most < running.size() && running[most].wholeChild) ++most;
    for (std::size_t count = most; count > 0; --count) {
      const std::size_t end = count < running.size() ? running[count].begin : tail.markupEnd;
      const std::string_view piece = stretch.substr(running[0].begin, end - running[0].begin);
      std::string closed(piece);
      for (std::size_t i = count; i-- > 0;) closed += "</" + running[i].name + ">";
      if (!check_.Fits(closed)) continue;
      Add(piece);
      return count;
    }
    return 0;
  }

  std::optional<std::size_t> FindOpen(const std::string& name) const {
    for (std::size_t i = open_.size(); i-- > 0;)
      if (open_[i].name == name) return i;
    return std::nullopt;
  }

  void CloseDownTo(std::size_t depth) {
    for (; open_.size() > depth; open_.pop_back())
      if (open_.back().written) out_ += "</" + open_.back().name + ">";
  }

  void Place(std::string_view stretch, const Level& level) {
    if (open_.empty() || !open_.back().written || level.begin >= level.end) return;
    const std::string_view whole = stretch.substr(level.begin, level.end - level.begin);
    if (check_.Fits(whole)) return Add(whole);
    for (const ByteRange& element : level.elements) {
      const std::string_view bytes = stretch.substr(element.begin, element.end - element.begin);
      if (check_.Fits(bytes)) Add(bytes);
    }
  }

  // The runs whose text the recovered document does not already show, in
  // order: what was placed keeps the order of the part.
  std::vector<std::string_view> NotYetShown(const std::vector<std::string_view>& runs) const {
    const std::vector<std::string_view> shown = TextRuns({std::string_view(out_).substr(headSize_)}, rootName_);
    std::vector<std::string_view> left;
    auto from = shown.begin();
    for (std::string_view run : runs) {
      const auto at = std::find(from, shown.end(), run);
      if (at == shown.end()) left.push_back(run);
      else from = at + 1;
    }
    return left;
  }

  void Add(std::string_view bytes) {
    out_ += bytes;
    added_ = added_ || bytes.find_first_not_of(" \t\r\n") != std::string_view::npos;
  }

  std::string out_;
  XmlFragmentCheck check_;
  std::size_t headSize_;
  std::string rootName_;
  std::vector<OpenElement> open_;
  bool added_ = false;
};

// The stretches after each damage, in order.
std::vector<std::string_view> KnownStretches(const GappedBytes& part) {
  const std::string_view bytes = part.bytes;
  std::vector<std::string_view> stretches;
  for (std::size_t i = 0; i < part.unknown.size(); ++i) {
    const std::size_t begin = std::min(part.unknown[i].end, bytes.size());
    const std::size_t end = i + 1 < part.unknown.size() ? part.unknown[i + 1].begin : bytes.size();
    if (begin < end) stretches.push_back(bytes.substr(begin, end - begin));
  }
  return stretches;
}

// The office:version a cut root start tag still shows; empty when none.
std::string_view VersionIn(std::string_view head) {
  constexpr std::string_view kAttribute = "office:version=\"";
  const std::size_t at = head.find(kAttribute);
  if (at == std::string_view::npos) return {};
  const std::size_t begin = at + kAttribute.size();
  const std::size_t end = head.find('"', begin);
  if (end == std::string_view::npos || end == begin || end - begin > 8) return {};
  const std::string_view version = head.substr(begin, end - begin);
  return version.find_first_not_of("0123456789.") == std::string_view::npos ? version : std::string_view{};
}

std::optional<std::string> Recover(PastDamage recovery, const std::vector<std::string_view>& stretches,
                                   std::size_t* textApart) {
  for (std::string_view stretch : stretches) recovery.Take(stretch);
  return recovery.Finish(stretches, textApart);
}

}  // namespace

std::optional<std::string> RecoverXmlPastDamage(const GappedBytes& part, std::string_view partPath,
                                                std::size_t* textApart) {
  if (textApart) *textApart = 0;
  const std::string_view bytes = part.bytes;
  const std::size_t firstUnknown = part.unknown.empty() ? bytes.size() : std::min(part.unknown[0].begin, bytes.size());
  const std::string_view known = bytes.substr(0, firstUnknown);
  const XmlHead head = ReadXmlHead(known);
  const std::vector<std::string_view> stretches = KnownStretches(part);
  if (head.rootStarted && !head.open.empty())
    return Recover(PastDamage(bytes.substr(0, head.end), head.open), stretches, textApart);
  if (head.rootStarted || stretches.empty()) return std::nullopt;
  // The damage took the root's start tag with its namespace declarations:
  // the part's kind names the root, and the body the namespaces it uses.
  const std::string root = RebuiltRootStartTag(partPath, stretches, VersionIn(known));
  if (root.empty()) return std::nullopt;
  const std::string rootName = root.substr(1, root.find(' ') - 1);
  return Recover(PastDamage("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root, {rootName}), stretches, textApart);
}

}  // namespace tessary
