// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "jobs/run_view.h"

namespace tessary {

// Where this process writes the documents its searches find: "Carved-<pid>"
// in the per-user private folder; empty when that folder cannot be used.
// The program wipes it when it exits.
std::string CarveFolderRoot();

// A new, empty folder for one search inside CarveFolderRoot(), mode 0700:
// the documents an earlier search found may still be listed, so each search
// writes beside them. Empty when it cannot be made.
std::string NewSearchFolder();

// Reads SOURCE (an image file or a block device) once and writes each
// document found into `folder`, telling `view` how far it has read and what
// it found. Clears the running flag when done. Returns the documents' paths
// in image order.
std::vector<std::string> SearchRun(RunView& view, const std::string& source, const std::string& folder,
                                   std::atomic<int>& runningFlag);

}  // namespace tessary
