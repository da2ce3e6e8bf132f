// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/file_outcome.h"
#include "jobs/salvage_map.h"
#include "salvage/file_salvage.h"

namespace tessary {

// Per file: how many members were found, recovered whole, in part, or lost.
struct SalvageSummary {
  std::string file;
  bool opened = false;
  std::vector<std::string> whole, partial, lost;
  std::vector<std::pair<std::string, MendNote>> mended;  // member path, how its Deflate data was mended
  std::vector<std::string> notes;  // "content.xml: named content.xml as another record of it says, not contentbxml"
  std::vector<std::string> fileNotes;  // "the file had passed through a text-mode transfer; undone"
  bool contentFromTemplate = false;
  std::vector<std::string> packageFixes;
  std::optional<std::uint64_t> secondArchiveAt;
  bool secondArchiveTaken = false;
  bool saved = false;
  FileOutcome outcome = FileOutcome::NothingFound;  // meaningful only when opened
  std::vector<MapStretch> map;                      // the salvage map of the file's bytes
  std::vector<MemberReport> members;                // in scan order, names with "/"
  std::uint64_t fileSize = 0;
};

// "whole", "in_part", "nothing_found", or "failed" (not read, or not saved).
std::string OutcomeName(const SalvageSummary& summary);

SalvageSummary Summarise(const std::string& file, const SalvageReport* report);

// "file: 9 members found, 8 whole, 1 in part (content.xml), 0 lost", then
// "; content.xml mended: 3 bits corrected, recovered whole" per mended member
std::string SummaryText(const SalvageSummary& summary);
std::string SummariesJson(const std::vector<SalvageSummary>& summaries);

}  // namespace tessary
