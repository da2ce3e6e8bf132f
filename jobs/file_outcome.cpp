// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/file_outcome.h"

#include <algorithm>
#include <vector>

namespace tessary {
namespace {

// Turns a salvage report into a verdict and into the wording for the log. JudgeSalvage weighs the
// members' outcomes together with the package fixes, while LossText groups the same data into
// phrases separated by semicolons. Fixes arrive as plain strings whose leading words tell their
// sort, so those prefixes must match what the package completion produces.
std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

std::string PackageFixText(const std::string& fix) {
  // rfind with position 0 matches only at the start of the text. A fix with none of the three
  // prefixes is used as it stands, so "manifest" becomes "manifest written anew".
  const std::string placeholder = "placeholder ";
  if (fix.rfind(placeholder, 0) == 0) return SlashedName(fix.substr(placeholder.size())) + " stood in by a blank picture";
  const std::string pageLayout = "page layout ", style = "style ";
  if (fix.rfind(pageLayout, 0) == 0) return "page layout rebuilt as " + fix.substr(pageLayout.size());
  if (fix.rfind(style, 0) == 0) return "style " + fix.substr(style.size()) + " stood in by an empty one";
  return fix + " written anew";
}

std::string SlashedName(std::string memberPath) {
  std::replace(memberPath.begin(), memberPath.end(), '\\', '/');
  return memberPath;
}

FileOutcome JudgeSalvage(const SalvageReport& report) {
  const bool anyRecovered = std::any_of(report.members.begin(), report.members.end(),
                                        [](const MemberReport& m) { return m.outcome != ExtractOutcome::Lost; });
  // An empty member list also ends here, so the all_of below, which is true for an empty range,
  // cannot make it Whole.
  if (!anyRecovered) return FileOutcome::NothingFound;
  const bool allWhole = std::all_of(report.members.begin(), report.members.end(),
                                    [](const MemberReport& m) { return m.outcome == ExtractOutcome::Whole && !m.mended; });
  // A part written anew (mimetype, manifest, a picture's stand-in) stands in
  // for one that did not come back.
  if (allWhole && !report.contentFromTemplate && report.packageFixes.empty()) return FileOutcome::Whole;
  return FileOutcome::InPart;
}

std::string LossText(const SalvageReport& report) {
  std::vector<std::string> lost, cut, mended;
  for (const auto& member : report.members) {
    if (member.outcome == ExtractOutcome::Lost) lost.push_back(SlashedName(member.path));
    // A manifest merged with the files present is said once, as written anew.
    const bool merged = SlashedName(member.path) == "META-INF/manifest.xml" &&
                        std::count(report.packageFixes.begin(), report.packageFixes.end(), "manifest");
    if (member.outcome == ExtractOutcome::Partial && !merged) cut.push_back(SlashedName(member.path));
    // A mended member that is only partial is listed under cut alone, so no member is named in two
    // groups.
    if (member.mended && member.outcome == ExtractOutcome::Whole) mended.push_back(SlashedName(member.path));
  }
  std::vector<std::string> parts;
  if (!lost.empty()) parts.push_back("lost: " + Joined(lost));
  if (!cut.empty()) parts.push_back("cut: " + Joined(cut));
  if (!mended.empty()) parts.push_back("mended: " + Joined(mended));
  if (report.contentFromTemplate) parts.push_back("content.xml replaced by an empty page");
  // Stand-in styles come in numbers: said once, together.
  std::vector<std::string> styles;
  for (const auto& fix : report.packageFixes) {
    // The 6 is the length of "style ", leaving the bare name. Styles are held back and so come
    // last in the text, whatever their place among the fixes.
    if (fix.rfind("style ", 0) == 0) styles.push_back(fix.substr(6));
    else parts.push_back(PackageFixText(fix));
  }
  if (styles.size() == 1) parts.push_back(PackageFixText("style " + styles.front()));
  // P1 and P2 give "styles P1, P2 stood in by empty ones".
  if (styles.size() > 1) parts.push_back("styles " + Joined(styles) + " stood in by empty ones");
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

}  // namespace tessary
