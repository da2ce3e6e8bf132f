// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/report_page.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/posix_io.h"

namespace tessary {
namespace {

// Turns salvage summaries into standalone HTML pages and writes them to disk. WriteReportPages
// picks a distinct name for each summary, has ReportPageHtml build the page and stops at the first
// write that fails. ReportPageHtml joins fragments from the helpers, which read only the summary
// and the constants here. The map and the legend both take colours and labels from kKinds, so they
// agree. File names, member paths and package fix texts go through EscapeMarkup; the fixed words
// go in as they are.
struct KindLook {
  const char* colour;
  const char* label;
};

// Indexed by StretchKind.
constexpr KindLook kKinds[] = {{"#3c9a4e", "member recovered whole"},
                               {"#e8a93a", "member recovered in part"},
                               {"#c8412f", "damaged"},
                               {"#b9b4a6", "not part of any member"}};

// Works from OutcomeName, so the visible words and the CSS class in ReportPageHtml rest on one
// decision. A name not tested here, such as "failed", ends as "Not repaired".
const char* OutcomeWords(const SalvageSummary& s) {
  const std::string name = OutcomeName(s);
  if (name == "whole") return "Repaired whole";
  if (name == "in_part") return "Repaired in part";
  if (name == "nothing_found") return "No drawing data found in the file";
  return "Not repaired";
}

std::string MemberOutcomeWords(ExtractOutcome outcome) {
  switch (outcome) {
    case ExtractOutcome::Whole: return "whole";
    case ExtractOutcome::Partial: return "in part";
    case ExtractOutcome::Lost: break;
  }
  return "lost";
}

// Scales byte offsets to 1000 units: in a 4000-byte file, a stretch from 1000 to 3000 gets x = 250
// and width 500.
std::string MapSvg(const SalvageSummary& s) {
  constexpr double kWidth = 1000.0;
  std::string svg = "<svg class=\"map\" viewBox=\"0 0 1000 40\" preserveAspectRatio=\"none\" role=\"img\" "
                    "aria-label=\"salvage map\" shape-rendering=\"crispEdges\">";
  // An empty file would make the divisions below divide by zero, so it gets a plain grey bar.
  if (s.fileSize == 0) return svg + "<rect width=\"1000\" height=\"40\" fill=\"#eee\"/></svg>";
  for (const auto& stretch : s.map) {
    const double x = kWidth * static_cast<double>(stretch.from) / static_cast<double>(s.fileSize);
    // A stretch too short to see still gets one unit, so damage never vanishes.
    const double w = std::max(1.0, kWidth * static_cast<double>(stretch.to - stretch.from) / static_cast<double>(s.fileSize));
    // The kind's number is the index, so a new StretchKind needs its entry in kKinds at the same
    // position.
    const auto& look = kKinds[static_cast<int>(stretch.kind)];
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"40\" fill=\"" +
           look.colour + "\"><title>bytes " + std::to_string(stretch.from) + "-" + std::to_string(stretch.to) + ": " +
           look.label + "</title></rect>";
  }
  return svg + "</svg>";
}

std::string Legend(const SalvageSummary& s) {
  const auto totals = StretchTotals(s.map);
  std::string out = "<ul class=\"legend\">";
  // Kinds with no bytes are listed too. The 4 must match the length of kKinds, and totals must
  // follow the same order.
  for (std::size_t k = 0; k < 4; ++k)
    out += std::string("<li><span class=\"swatch\" style=\"background:") + kKinds[k].colour + "\"></span>" +
           kKinds[k].label + ": " + std::to_string(totals[k]) + " bytes</li>";
  return out + "</ul>";
}

std::string MemberTable(const SalvageSummary& s) {
  std::string out =
      "<table><thead><tr><th>member</th><th>came back</th><th>at byte</th><th>bytes in the file</th></tr></thead><tbody>";
  for (const auto& m : s.members) {
    const std::string word = MemberOutcomeWords(m.outcome);
    // The space in "in part" would make two CSS classes, so the row uses "part", which kStyle
    // colours. The last cell spans header to data end: 100 to 450 shows 350, and an end at or
    // before the header shows 0.
    out += "<tr class=\"" + std::string(word == "in part" ? "part" : word) + "\"><td>" + EscapeMarkup(m.path) +
           "</td><td>" + word + "</td><td>" + std::to_string(m.headerOffset) + "</td><td>" +
           std::to_string(m.dataEnd > m.headerOffset ? m.dataEnd - m.headerOffset : 0) + "</td></tr>";
  }
  return out + "</tbody></table>";
}

std::string Notes(const SalvageSummary& s) {
  // Items are gathered first, so that a summary without notes yields no empty list element.
  std::string out;
  if (s.contentFromTemplate) out += "<li>content.xml was replaced by an empty page</li>";
  for (const auto& fix : s.packageFixes) out += "<li>" + EscapeMarkup(PackageFixText(fix)) + "</li>";
  return out.empty() ? "" : "<ul class=\"notes\">" + out + "</ul>";
}

// The outcome classes must match the strings from OutcomeName, and the tr classes those
// MemberTable writes; a renamed one silently loses its colour.
const char* kStyle =
    "body{font-family:'Liberation Sans',Arial,sans-serif;margin:24px;color:#222;background:#fffdf5}"
    "h1{font-size:20px;margin:0 0 4px;word-break:break-all}"
    ".outcome{display:inline-block;padding:3px 10px;border-radius:4px;color:#fff;font-weight:bold}"
    ".outcome.whole{background:#3c9a4e}.outcome.in_part{background:#c98a22}"
    ".outcome.nothing_found,.outcome.failed{background:#c8412f}"
    ".map{width:100%;height:40px;border:1px solid #2b5157;display:block;margin:16px 0 6px}"
    ".legend{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:18px;font-size:13px}"
    ".swatch{display:inline-block;width:12px;height:12px;margin-right:5px;vertical-align:-1px;border:1px solid #555}"
    "table{border-collapse:collapse;margin-top:12px;font-size:13px}"
    "th,td{border:1px solid #d8d2c0;padding:3px 8px;text-align:left}th{background:#33727a;color:#fff6da}"
    "tr.lost td{background:#f7d9d4}tr.part td{background:#fbe9c4}";

}  // namespace

std::string ReportPageHtml(const SalvageSummary& s) {
  // Equals whole, partial and lost together, as Summarise puts each member in one of those lists
  // and in members.
  const std::size_t found = s.members.size();
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + EscapeMarkup(s.file) +
                     " - Tessary report</title><style>" + kStyle + "</style></head><body>\n";
  html += "<h1>" + EscapeMarkup(s.file) + "</h1>\n";
  html += "<p><span class=\"outcome " + OutcomeName(s) + "\">" + OutcomeWords(s) + "</span> &nbsp;" +
          std::to_string(s.fileSize) + " bytes; " + std::to_string(found) + " members found, " +
          std::to_string(s.whole.size()) + " recovered whole, " + std::to_string(s.partial.size()) + " in part, " +
          std::to_string(s.lost.size()) + " lost</p>\n";
  html += Notes(s) + "\n";
  html += "<h2 style=\"font-size:16px\">Salvage map</h2>\n" + MapSvg(s) + "\n" + Legend(s) + "\n";
  html += "<h2 style=\"font-size:16px\">Members</h2>\n" + MemberTable(s) + "\n</body></html>\n";
  return html;
}

ReportPagesResult WriteReportPages(const std::string& folder, const std::vector<SalvageSummary>& summaries) {
  ReportPagesResult result;
  std::error_code error;
  // With an error_code this reports failure without throwing. The code goes on either way, and
  // result.error is set only by a failed page write.
  std::filesystem::create_directories(folder, error);
  std::set<std::string> taken;
  for (const auto& summary : summaries) {
    std::string base = std::filesystem::path(summary.file).filename().string();
    // A path ending in a slash has an empty filename, and the dot names are no usable page names.
    if (base.empty() || base == "." || base == "..") base = "file";
    std::string name = base;
    // Files from different folders can share a name: three called site.odg become "site.odg",
    // "site.odg (2)" and "site.odg (3)". The set knows only the names of this call.
    for (int n = 2; !taken.insert(name).second; ++n) name = base + " (" + std::to_string(n) + ")";
    const std::string page = folder + "/" + name + ".html";
    const std::string html = ReportPageHtml(summary);
    if (int failed = WriteFileReplacing(page, html.data(), html.size())) {
      // Pages written before the failure stay listed in result.pages, so a caller must look at
      // error to know whether the list is complete.
      result.error = page + ": " + SystemErrorText(failed);
      return result;
    }
    result.pages.push_back(page);
  }
  return result;
}

}  // namespace tessary
