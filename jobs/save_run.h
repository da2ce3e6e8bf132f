// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <string>

#include "jobs/run_view.h"

namespace tessary {

// Rebuilds every repaired row's drawing as ODGFIX_<name> in the destination
// folder (and copies its pictures out when Extract Media is ticked), then
// shows the closing message. Reads `runningFlag` before each repaired row.
void SaveRun(RunView& view, std::atomic<int>& runningFlag);

// Copies every picture below `sourceFolder` into `mediaFolder`; returns how
// many were copied, and counts those that could not be in `failed`.
int CopyMedia(const std::string& sourceFolder, const std::string& mediaFolder, int* failed = nullptr);

}  // namespace tessary
