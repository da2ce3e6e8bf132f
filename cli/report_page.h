// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

#include "cli/salvage_summary.h"

namespace tessary {

// A self-contained HTML page for one file: its outcome, the salvage map (a bar
// across the file's bytes coloured by what each stretch became) and the
// member table.
std::string ReportPageHtml(const SalvageSummary& summary);

// Writes one page per file into `folder` (created when missing), named after
// the file ("site.odg.html"); returns the pages written, or an error text.
struct ReportPagesResult {
  std::vector<std::string> pages;
  std::string error;
};
ReportPagesResult WriteReportPages(const std::string& folder, const std::vector<SalvageSummary>& summaries);

}  // namespace tessary
