// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/preview_lookup.h"

#include <sys/stat.h>

#include <algorithm>

#include "jobs/picture_names.h"
#include "jobs/work_area.h"
#include "platform/posix_io.h"

namespace tessary {
namespace {

// Chooses the picture to preview for a row by looking into that row's file folder in the work
// area. The thumbnail is tried first, then a recursive walk through the sorted entries, and
// without either a state is returned with an empty path.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> FindPreviewImage(const std::string& folder) {
  for (const auto& name : SortedFolderEntries(folder)) {
    const std::string full = folder + "/" + name;
    struct stat st {};
    // lstat does not follow symbolic links, so a link to a folder is not descended into and cannot
    // make the walk loop.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (auto found = FindPreviewImage(full)) return found;
    } else if (HasPictureExtension(name)) {
      return full;
    }
  }
  return std::nullopt;
}

std::optional<PreviewChoice> PreviewLookup(const std::vector<std::string>& rowPaths, int row) {
  // The negative test comes first because the cast would turn -1 into a huge index.
  if (row < 0 || static_cast<std::size_t>(row) >= rowPaths.size()) return std::nullopt;
  const std::string root = WorkAreaRoot();
  if (!IsFolder(root)) return PreviewChoice{"", PreviewState::NotRepaired};
  const std::string folder = FileFolderPath(rowPaths, static_cast<std::size_t>(row));
  const std::string thumbnail = folder + "/Thumbnails/thumbnail.png";
  if (Exists(thumbnail)) return PreviewChoice{thumbnail, PreviewState::Picture};
  if (auto picture = FindPreviewImage(folder)) return PreviewChoice{*picture, PreviewState::Picture};
  return PreviewChoice{"", PreviewState::NoImage};
}

}  // namespace tessary
