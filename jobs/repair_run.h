// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>

#include "jobs/run_view.h"

namespace tessary {

// Repairs every listed file into the work area, one after the other, and
// leaves the view in its after-repair state. Reads `runningFlag` before each
// file and each scan step; clears it at the end. Returns 1.
int RepairRun(RunView& view, std::atomic<int>& runningFlag);

}  // namespace tessary
