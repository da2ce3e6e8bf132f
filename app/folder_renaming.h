// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessary {

// After rows were removed from the file list, moves the file folders of the
// rows that stayed (each with its StandInFolder) to the names their new
// indexes give, so the preview and the save run find them again. `oldRows`
// is the list before the removal; `keptOldIndexes[k]` is the old index of the
// row now at index k. A stale folder under a new name is wiped first; folders
// that do not exist are skipped.
void RenameMovedFileFolders(const std::vector<std::string>& oldRows, const std::vector<std::size_t>& keptOldIndexes);

}  // namespace tessary
