// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessary {

// The root of the work area: "DwTmp" in the per-user private folder; empty
// when that folder cannot be used.
std::string WorkAreaRoot();

// Gives this process a work area of its own name instead of "DwTmp" (the
// command-line tool, so that it never wipes the desktop program's work).
void SetWorkAreaName(const std::string& name);

// Work areas of command-line runs are named with this prefix and the process id.
constexpr const char* kCliWorkAreaPrefix = "DwTmp-cli-";

// Documents carved out of a disk image wait for their repair in a folder
// of the process's own in the private folder: these prefixes and its id.
constexpr const char* kCarveFolderPrefix = "Carved-";
constexpr const char* kCliCarveFolderPrefix = "Carved-cli-";

// Removes the folders in the private folder named `prefix` and the id of a
// process that is gone (a killed run leaves its own): only real folders
// owned by this user, links are never followed. Returns how many were removed.
int RemoveStaleFolders(const std::string& prefix);
inline int RemoveStaleCliWorkAreas() { return RemoveStaleFolders(kCliWorkAreaPrefix); }

// Creates the root (a link in its place is removed first); false on failure.
bool CreateWorkAreaRoot();

// The file folder of row `index` among the listed files: the file name and
// the row index, e.g. "site.odg2". Where two rows would form the same name
// (site.odg1 in row 1 and site.odg in row 11), each of them gets "~" and its
// index appended until the name is unique, so no two rows share a folder.
std::string FileFolderName(const std::vector<std::string>& rowPaths, std::size_t index);
// The file folder's full path; empty when there is no work area root.
std::string FileFolderPath(const std::vector<std::string>& rowPaths, std::size_t index);

// The part of a listed path after its last "/" (empty when there is none).
std::string ListedFileName(const std::string& path);

// Deletes everything inside `folder`, never following a symbolic link; the
// folder itself stays. Failures are ignored.
void ClearFolderContents(const std::string& folder);

// ClearFolderContents, then the folder itself. A link in the folder's place
// is removed, not what it points to.
void WipeFolder(const std::string& folder);

}  // namespace tessary
