// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Helpers of the fuzz targets' entry points.

#include <string>
#include <vector>

namespace tessary::fuzz {

// A fresh, empty sandbox for this process (in /dev/shm when there is one, as
// the salvage paths write many small files), set up with UseSandbox.
std::string FreshSandboxRoot(const std::string& target);

// Prints every problem and aborts, so the fuzzer keeps the input.
void ReportAndAbort(const std::vector<std::string>& problems);

}  // namespace tessary::fuzz
