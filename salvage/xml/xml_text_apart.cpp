// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_text_apart.h"

namespace tessary {
namespace {

// Gathers the readable text from damaged stretches of an OpenDocument body and wraps it in fresh
// markup for the kind of document it came from. BodyContainerNamed finds that kind from a
// surviving end tag, TextRuns cuts the text out from between the tags, and TextApartBlock puts the
// runs into paragraphs, table rows or drawing pages. The runs are views into the stretches, whose
// bytes must outlive them.
constexpr std::string_view kBodyContainers[] = {"office:drawing", "office:presentation", "office:text",
                                                 "office:spreadsheet"};

// `text` without blanks at its ends, and without its first or last word
// where the damage cut into it.
std::string_view TrimmedText(std::string_view text, bool cutBefore, bool cutAfter) {
  constexpr std::string_view kBlanks = " \t\r\n";
  // With both flags set, "lo big wor" first loses "lo", then "wor", and leaves "big". Text with no
  // blank in it is one damaged word and is dropped whole.
  if (cutBefore) {
    const std::size_t blank = text.find_first_of(kBlanks);
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank);
  }
  if (cutAfter) {
    const std::size_t blank = text.find_last_of(kBlanks);
    text.remove_suffix(blank == std::string_view::npos ? text.size() : text.size() - blank);
  }
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Text a drawing or presentation page holds comfortably in its frame.
constexpr std::size_t kTextPerPage = 600;

}  // namespace

std::string BodyContainerNamed(std::string_view recovered, const std::vector<std::string_view>& stretches) {
  for (std::string_view name : kBodyContainers)
    if (recovered.find("</" + std::string(name) + ">") != std::string_view::npos) return std::string(name);
  // The order of kBodyContainers outranks the order of the stretches when several names occur.
  for (std::string_view name : kBodyContainers)
    for (std::string_view stretch : stretches)
      if (stretch.find("</" + std::string(name) + ">") != std::string_view::npos) return std::string(name);
  return {};
}

std::vector<std::string_view> TextRuns(const std::vector<std::string_view>& stretches, const std::string& root) {
  std::vector<std::string_view> runs;
  const auto take = [&runs](std::string_view text) {
    if (!text.empty()) runs.push_back(text);
  };
  const std::string rootEnd = "</" + root + ">";
  for (std::string_view stretch : stretches) {
    const std::size_t end = stretch.find(rootEnd);
    const bool last = end != std::string_view::npos;
    // Text after the root's end tag is dropped, and so are all later stretches.
    if (last) stretch = stretch.substr(0, end);
    const std::size_t firstMark = stretch.find_first_of("<>");
    // Without a single mark, nothing tells text from the inside of a tag, so the stretch is
    // skipped.
    if (firstMark == std::string_view::npos) {
      if (last) break;
      continue;
    }
    // If '>' comes first, the stretch began inside a tag and the bytes before it are not text.
    if (stretch[firstMark] == '<') take(TrimmedText(stretch.substr(0, firstMark), true, false));
    for (std::size_t close = stretch.find('>'); close != std::string_view::npos;) {
      const std::size_t open = stretch.find('<', close + 1);
      if (open == std::string_view::npos) {
        // The last word counts as cut unless the root's end tag, not the damage, ended the
        // stretch.
        take(TrimmedText(stretch.substr(close + 1), false, !last));
        break;
      }
      // `close` may be a '>' inside an attribute value, so the text is taken from the last '>'
      // before the next '<'. The rest of such a tag then stays out of the run.
      const std::size_t tagEnd = stretch.rfind('>', open);
      take(TrimmedText(stretch.substr(tagEnd + 1, open - tagEnd - 1), false, false));
      close = stretch.find('>', open);
    }
    if (last) break;
  }
  return runs;
}

std::string LastMasterPage(std::string_view xml) {
  constexpr std::string_view kAttribute = "draw:master-page-name=\"";
  // Only the last occurrence is tried: if its closing quote is lost, the result is empty, even
  // where an earlier one is whole.
  const std::size_t at = xml.rfind(kAttribute);
  if (at == std::string_view::npos) return {};
  const std::size_t begin = at + kAttribute.size();
  const std::size_t end = xml.find('"', begin);
  return end == std::string_view::npos ? std::string() : std::string(xml.substr(begin, end - begin));
}

// The run goes in unescaped because it is still XML text with its entities encoded; TextRuns ends
// each run before any '<'.
std::string TextParagraph(std::string_view run) { return "<text:p>" + std::string(run) + "</text:p>"; }

std::string TextApartBlock(const std::string& container, const std::vector<std::string_view>& runs,
                           const std::string& masterPage) {
  std::string block;
  if (container == "office:text") {
    for (std::string_view run : runs) block += TextParagraph(run);
    return block;
  }
  if (container == "office:spreadsheet") {
    block = "<table:table table:name=\"Recovered text\"><table:table-column/>";
    for (std::string_view run : runs)
      block += "<table:table-row><table:table-cell office:value-type=\"string\">" + TextParagraph(run) +
               "</table:table-cell></table:table-row>";
    return block + "</table:table>";
  }
  // Reached for any container but the two above, an empty name included.
  const std::string master = masterPage.empty() ? "" : " draw:master-page-name=\"" + masterPage + "\"";
  std::size_t page = 0;
  for (std::size_t i = 0; i < runs.size();) {
    block += "<draw:page draw:name=\"Recovered text " + std::to_string(++page) + "\"" + master +
             "><draw:frame svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"15cm\" svg:height=\"12cm\"><draw:text-box>";
    // Runs of 400, 150 and 100 bytes put the first two on one page (550) and the third on the
    // next, as 650 exceeds 600. The test for chars == 0 admits a first run of any length; without
    // it an overlong run would never be consumed and the outer loop would not end.
    for (std::size_t chars = 0; i < runs.size() && (chars == 0 || chars + runs[i].size() <= kTextPerPage); ++i) {
      block += TextParagraph(runs[i]);
      chars += runs[i].size();
    }
    block += "</draw:text-box></draw:frame></draw:page>";
  }
  return block;
}

}  // namespace tessary
