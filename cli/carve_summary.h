// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

#include "cli/salvage_summary.h"
#include "jobs/carve_run.h"

namespace tessary {

// A document the carve found, with what its repair brought back.
struct CarvedSummary {
  CarvedFile carved;
  SalvageSummary salvage;
  std::string output;  // the rebuilt file, empty when none was saved
};

// "at byte 1048576: drawing \"Site plan\", carved from its central directory: 9 members found, ..."
std::string CarvedSummaryText(const CarvedSummary& summary);
std::string CarvedSummariesJson(const std::vector<CarvedSummary>& summaries);

}  // namespace tessary
