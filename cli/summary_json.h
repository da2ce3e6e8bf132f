// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include "cli/salvage_summary.h"

namespace tessary {

using Json = nlohmann::ordered_json;

// One file's entry of the --json report.
Json SummaryJson(const SalvageSummary& summary);

}  // namespace tessary
