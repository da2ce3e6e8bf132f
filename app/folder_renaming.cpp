// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/folder_renaming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "jobs/work_area.h"
#include "salvage/odf/package_repair.h"

namespace tessary {
namespace {

struct Move {
  std::string from;
  std::string to;
  bool staged = false;
};

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void RenameMovedFileFolders(const std::vector<std::string>& oldRows, const std::vector<std::size_t>& keptOldIndexes) {
  const std::string root = WorkAreaRoot();
  if (root.empty() || !IsFolder(root)) return;

  std::vector<std::string> newRows;
  for (std::size_t old : keptOldIndexes) newRows.push_back(oldRows[old]);
  std::vector<Move> moves;
  for (std::size_t k = 0; k < newRows.size(); ++k) {
    std::string from = FileFolderName(oldRows, keptOldIndexes[k]);
    std::string to = FileFolderName(newRows, k);
    if (from == to) continue;
    moves.push_back({root + "/" + from, root + "/" + to});
    // The blank stand-ins for a row's lost pictures go where its folder goes.
    moves.push_back({StandInFolder(root + "/" + from), StandInFolder(root + "/" + to)});
  }
  if (moves.empty()) return;

  // Two steps through a private staging folder, so a folder never lands on
  // the old name of another row that has not moved yet.
  std::string stage = root + "/.rowsXXXXXX";
  if (!::mkdtemp(stage.data())) return;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (IsFolder(moves[i].from))
      moves[i].staged = std::rename(moves[i].from.c_str(), (stage + "/" + std::to_string(i)).c_str()) == 0;
  }
  for (std::size_t i = 0; i < moves.size(); ++i) {
    WipeFolder(moves[i].to);
    if (moves[i].staged) std::rename((stage + "/" + std::to_string(i)).c_str(), moves[i].to.c_str());
  }
  WipeFolder(stage);
}

}  // namespace tessary
