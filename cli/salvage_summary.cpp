// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/salvage_summary.h"

#include "cli/summary_json.h"

namespace tessary {
namespace {

// Condenses a SalvageReport into a SalvageSummary and renders it as a line of text or as JSON.
// Summarise comes first and leaves saved false; a caller must set it before rendering, or
// OutcomeName calls a file with salvaged data "failed". SummariesJson gathers the SummaryJson
// objects into one array. SummaryJson takes its outcome from OutcomeName, while SummaryText tests
// opened and outcome itself and doesn't look at saved. Member paths pass through SlashedName on
// the way in, so the lists, notes and members spell them alike.
Json JsonMended(const std::vector<std::pair<std::string, MendNote>>& mended) {
  Json list = Json::array();
  for (const auto& [path, note] : mended)
    list.push_back({{"member", path},
                    {"bits_corrected", note.bitsCorrected},
                    {"recovered_whole", note.whole},
                    {"realigned", note.realigned},
                    {"unknown_bytes", note.unknownBytes},
                    {"text_kept_apart", note.textApart},
                    {"how", MendNoteText(note)}});
  return list;
}

// A path's bytes as they are, for scripts that must find the very file:
// the text fields show bytes that are no UTF-8 as U+FFFD.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, since a negative char would give a negative index into kDigits. The byte 0xC3 splits
  // into 12 and 3 and becomes "c3".
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

}  // namespace

// The braces form a JSON object because each entry is a pair that starts with a string; one entry
// of another shape would turn the whole into an array. The keys keep this order, as Json is
// ordered_json.
Json SummaryJson(const SalvageSummary& s) {
  return {{"file", s.file},
          {"file_bytes", Hex(s.file)},
          {"outcome", OutcomeName(s)},
          {"opened", s.opened},
          {"found", s.whole.size() + s.partial.size() + s.lost.size()},
          {"whole", s.whole},
          {"partial", s.partial},
          {"lost", s.lost},
          {"mended", JsonMended(s.mended)},
          {"notes", s.notes},
          {"file_notes", s.fileNotes},
          {"content_from_template", s.contentFromTemplate},
          {"package_fixes", s.packageFixes},
          {"second_archive_at", s.secondArchiveAt ? Json(*s.secondArchiveAt) : Json(nullptr)},
          {"second_archive_salvaged", s.secondArchiveTaken},
          {"saved", s.saved}};
}

namespace {

// Starts with its own space, so it can follow a count directly: two names a and b give " (a, b)",
// and no names add nothing.
std::string Named(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string out = " (";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out + ")";
}

}  // namespace

SalvageSummary Summarise(const std::string& file, const SalvageReport* report) {
  SalvageSummary summary;
  summary.file = file;
  summary.opened = report != nullptr;
  // A null report stands for a file that could not be read; the other fields keep their defaults.
  if (!report) return summary;
  for (const auto& member : report->members) {
    // Any outcome other than Whole or Partial counts as lost, so the sizes of the three lists add
    // up to the number of members.
    auto& bucket = member.outcome == ExtractOutcome::Whole     ? summary.whole
                   : member.outcome == ExtractOutcome::Partial ? summary.partial
                                                               : summary.lost;
    bucket.push_back(SlashedName(member.path));
    if (member.mended) summary.mended.emplace_back(SlashedName(member.path), *member.mended);
    if (!member.note.empty()) summary.notes.push_back(SlashedName(member.path) + ": " + member.note);
    summary.members.push_back(member);
    // The report is const, so the path is rewritten in the copy just added.
    summary.members.back().path = SlashedName(member.path);
  }
  summary.fileSize = report->fileSize;
  summary.fileNotes = report->fileNotes;
  summary.contentFromTemplate = report->contentFromTemplate;
  summary.packageFixes = report->packageFixes;
  summary.outcome = JudgeSalvage(*report);
  summary.map = SalvageMap(*report);
  summary.secondArchiveAt = report->secondArchiveAt;
  summary.secondArchiveTaken = report->secondArchiveTaken;
  return summary;
}

std::string OutcomeName(const SalvageSummary& s) {
  // Must come first: outcome defaults to NothingFound, so an unread file would otherwise be
  // reported as "nothing_found".
  if (!s.opened) return "failed";
  // Tested before saved, so that a file without drawing data isn't called "failed" for having no
  // saved result.
  if (s.outcome == FileOutcome::NothingFound) return "nothing_found";
  if (!s.saved) return "failed";
  return s.outcome == FileOutcome::Whole ? "whole" : "in_part";
}

std::string SummaryText(const SalvageSummary& s) {
  if (!s.opened) return s.file + ": could not be read";
  if (s.outcome == FileOutcome::NothingFound) return s.file + ": no drawing data found in the file";
  std::size_t found = s.whole.size() + s.partial.size() + s.lost.size();
  // Partial and lost members are named, whole ones only counted.
  std::string text = s.file + ": " + std::to_string(found) + " members found, " + std::to_string(s.whole.size()) +
                     " recovered whole, " + std::to_string(s.partial.size()) + " in part" + Named(s.partial) + ", " +
                     std::to_string(s.lost.size()) + " lost" + Named(s.lost);
  for (const auto& note : s.fileNotes) text += "; " + note;
  for (const auto& [path, note] : s.mended) text += "; " + path + " mended: " + MendNoteText(note);
  for (const auto& note : s.notes) text += "; " + note;
  if (s.contentFromTemplate) text += "; content.xml replaced by an empty page";
  for (const auto& fix : s.packageFixes) text += "; " + PackageFixText(fix);
  // Taken with an offset reports where salvage began, taken without one says none was found. An
  // offset alone only hints at the option, and with neither nothing is added.
  if (s.secondArchiveTaken)
    text += s.secondArchiveAt ? "; salvaged the second archive, from byte " + std::to_string(*s.secondArchiveAt)
                              : "; no second archive found";
  else if (s.secondArchiveAt)
    text += "; a second archive starts at byte " + std::to_string(*s.secondArchiveAt) + " (--second-archive takes it)";
  return text;
}

std::string SummariesJson(const std::vector<SalvageSummary>& summaries) {
  // Made an array explicitly, so that no summaries give [] and not null.
  Json list = Json::array();
  for (const auto& summary : summaries) list.push_back(SummaryJson(summary));
  // File names may hold bytes that are not UTF-8, on which dump would throw by default; the
  // replace handler keeps the report coming.
  return list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tessary
