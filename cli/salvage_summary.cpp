#include "cli/salvage_summary.h"

#include <cstdio>

namespace tessary {
namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
  return out + "]";
}

std::string JsonMended(const std::vector<std::pair<std::string, MendNote>>& mended) {
  std::string out = "[";
  for (std::size_t i = 0; i < mended.size(); ++i) {
    const auto& [path, note] = mended[i];
    out += std::string(i ? ", " : "") + "{\"member\": " + JsonString(path) +
           ", \"bits_corrected\": " + std::to_string(note.bitsCorrected) +
           ", \"recovered_whole\": " + (note.whole ? "true" : "false") +
           ", \"realigned\": " + (note.realigned ? "true" : "false") +
           ", \"unknown_bytes\": " + std::to_string(note.unknownBytes) + ", \"how\": " + JsonString(MendNoteText(note)) +
           "}";
  }
  return out + "]";
}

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
  if (!report) return summary;
  for (const auto& member : report->members) {
    auto& bucket = member.outcome == ExtractOutcome::Whole     ? summary.whole
                   : member.outcome == ExtractOutcome::Partial ? summary.partial
                                                               : summary.lost;
    bucket.push_back(SlashedName(member.path));
    if (member.mended) summary.mended.emplace_back(SlashedName(member.path), *member.mended);
    if (!member.note.empty()) summary.notes.push_back(SlashedName(member.path) + ": " + member.note);
    summary.members.push_back(member);
    summary.members.back().path = SlashedName(member.path);
  }
  summary.fileSize = report->fileSize;
  summary.contentFromTemplate = report->contentFromTemplate;
  summary.packageFixes = report->packageFixes;
  summary.outcome = JudgeSalvage(*report);
  summary.map = SalvageMap(*report);
  summary.secondArchiveAt = report->secondArchiveAt;
  summary.secondArchiveTaken = report->secondArchiveTaken;
  return summary;
}

std::string OutcomeName(const SalvageSummary& s) {
  if (!s.opened) return "failed";
  if (s.outcome == FileOutcome::NothingFound) return "nothing_found";
  if (!s.saved) return "failed";
  return s.outcome == FileOutcome::Whole ? "whole" : "in_part";
}

std::string SummaryText(const SalvageSummary& s) {
  if (!s.opened) return s.file + ": could not be read";
  if (s.outcome == FileOutcome::NothingFound) return s.file + ": no drawing data found in the file";
  std::size_t found = s.whole.size() + s.partial.size() + s.lost.size();
  std::string text = s.file + ": " + std::to_string(found) + " members found, " + std::to_string(s.whole.size()) +
                     " recovered whole, " + std::to_string(s.partial.size()) + " in part" + Named(s.partial) + ", " +
                     std::to_string(s.lost.size()) + " lost" + Named(s.lost);
  for (const auto& [path, note] : s.mended) text += "; " + path + " mended: " + MendNoteText(note);
  for (const auto& note : s.notes) text += "; " + note;
  if (s.contentFromTemplate) text += "; content.xml replaced by an empty page";
  for (const auto& fix : s.packageFixes) text += "; " + PackageFixText(fix);
  if (s.secondArchiveTaken)
    text += s.secondArchiveAt ? "; salvaged the second archive, from byte " + std::to_string(*s.secondArchiveAt)
                              : "; no second archive found";
  else if (s.secondArchiveAt)
    text += "; a second archive starts at byte " + std::to_string(*s.secondArchiveAt) + " (--second-archive takes it)";
  return text;
}

std::string SummariesJson(const std::vector<SalvageSummary>& summaries) {
  std::string out = "[\n";
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const auto& s = summaries[i];
    out += "  {\"file\": " + JsonString(s.file) + ", \"outcome\": " + JsonString(OutcomeName(s)) +
           ", \"opened\": " + (s.opened ? "true" : "false") +
           ", \"found\": " + std::to_string(s.whole.size() + s.partial.size() + s.lost.size()) +
           ", \"whole\": " + JsonList(s.whole) + ", \"partial\": " + JsonList(s.partial) +
           ", \"lost\": " + JsonList(s.lost) + ", \"mended\": " + JsonMended(s.mended) + ", \"notes\": " + JsonList(s.notes) +
           ", \"content_from_template\": " +
           (s.contentFromTemplate ? "true" : "false") + ", \"package_fixes\": " + JsonList(s.packageFixes) +
           ", \"second_archive_at\": " + (s.secondArchiveAt ? std::to_string(*s.secondArchiveAt) : "null") +
           ", \"second_archive_salvaged\": " + (s.secondArchiveTaken ? "true" : "false") +
           ", \"saved\": " + (s.saved ? "true" : "false") + "}" +
           (i + 1 < summaries.size() ? ",\n" : "\n");
  }
  return out + "]\n";
}

}  // namespace tessary
