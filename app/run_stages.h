// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "jobs/run_view.h"

namespace tessary {

class CMendryView;

// Enables, shows and hides the window's controls as a run reaches `stage`.
// User-interface thread.
void ShowRunStage(CMendryView& view, RunStage stage);

}  // namespace tessary
