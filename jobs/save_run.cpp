// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/save_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "jobs/picture_names.h"
#include "jobs/run_lines.h"
#include "jobs/work_area.h"
#include "jobs/zip_writer.h"
#include "salvage/odf/package_repair.h"
#include "platform/posix_io.h"
#include "platform/replacing_file.h"

namespace tessary {
namespace {

// Saves the repaired rows of the file list as rebuilt archives in the destination folder. The run
// checks the destination, takes a copy of the row paths and then handles the rows in turn: a
// repaired row is rebuilt from its work folder and, when asked for, has its pictures copied to a
// media folder. One context carries the paths and the file names already taken from row to row.
// The running flag is read before a repaired row starts, so a stop never cuts a row short halfway.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Within one run, a second row with the same file name gets "name (2).odg"
// and so on, so no row overwrites another's archive or media folder.
std::string DistinctFileName(const std::string& name, std::set<std::string>& taken) {
  // The name handed out is recorded too, so after "site (2).odg" was made up for a duplicate, a
  // later row really called that has to move on to "site (2) (2).odg".
  if (taken.insert(name).second) return name;
  auto dot = name.find_last_of('.');
  // A dot in first place does not start an extension: a second ".odg" becomes ".odg (2)", not "
  // (2).odg".
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = stem.size() == name.size() ? "" : name.substr(dot);
  for (int n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (taken.insert(candidate).second) return candidate;
  }
}

struct SaveContext {
  RunView& view;
  std::string destination;  // with a trailing "/"
  std::vector<std::string> rowPaths;
  std::set<std::string> namesTaken;
};

// The drawing is saved by now: a media copy that fails is a warning on a
// black line, never a failed save.
void SaveMedia(SaveContext& ctx, const std::string& path, const std::string& folder, const std::string& name) {
  const std::string media = ctx.destination + name + "_MediaContent";
  const bool created = ::mkdir(media.c_str(), 0777) == 0;
  // Kept at once, because the stat call in IsFolder may overwrite errno before the message is
  // built.
  const int mkdirError = created ? 0 : errno;
  // A folder that is already there, for example from an earlier save, is used as it is.
  if (!created && !IsFolder(media)) {
    ctx.view.AppendLog(path + " media folder could not be created: " + SystemErrorText(mkdirError) + "....\r\n",
                       LogColour::Black);
    return;
  }
  int failed = 0;
  const int copied = CopyMedia(folder, media, &failed);
  // rmdir succeeds only on an empty folder, so this takes away a media folder that received
  // nothing and leaves one with pictures alone. A folder that existed before this call is not
  // touched.
  const bool removed = created && ::rmdir(media.c_str()) == 0;
  if (failed > 0) {
    ctx.view.AppendLog(path + " " + std::to_string(failed) + " picture(s) could not be copied to the media folder....\r\n",
                       LogColour::Black);
  } else if (removed || copied == 0) {
    ctx.view.AppendLog(path + " no media content is present in the file....\r\n", LogColour::Black);
  } else {
    ctx.view.AppendLog(path + " Media extration is done....\r\n", LogColour::Black);
  }
}

void SaveRow(SaveContext& ctx, std::size_t row, const std::string& path) {
  RunView& view = ctx.view;
  view.AppendLog(path + " saving of file starts....\r\n", LogColour::Black);
  // The folder name depends on all row paths and the row index, so a list that changed since the
  // repair can lead to a different folder.
  const std::string folder = FileFolderPath(ctx.rowPaths, row);
  if (!IsFolder(folder)) {
    view.AppendLog(path + " not saved, its repaired members are missing from the work area....\r\n", LogColour::Red);
    return;
  }
  const std::string listedName = ListedFileName(path);
  // The name is claimed only after the folder check, so a row without repaired members does not
  // use one up.
  const std::string name = DistinctFileName(listedName, ctx.namesTaken);
  if (name != listedName)
    view.AppendLog(path + " is saved as ODGFIX_" + name + " as another listed file has the same name....\r\n",
                   LogColour::Black);
  RebuildResult rebuilt = ZipWriter::Rebuild(folder, ctx.destination + "ODGFIX_" + name, StandInFolder(folder));
  if (rebuilt.error != 0) {
    std::string what = rebuilt.failedMember.empty() ? "" : " (" + rebuilt.failedMember + ")";
    view.AppendLog(path + " saving of file failed: " + SystemErrorText(rebuilt.error) + what + "....\r\n",
                   LogColour::Red);
    return;
  }
  if (view.ExtractMediaTicked()) SaveMedia(ctx, path, folder, name);
  view.AppendLog(path + " saving of file done....\r\n", LogColour::Green);
}

void MarkStopped(RunView& view, std::size_t from, std::size_t count) {
  // Covers the remaining rows whether repaired or not. Setting the item data to 0 means a further
  // save run treats them as not repaired.
  for (std::size_t row = from; row < count; ++row) {
    const std::string path = view.FileRowText(row);
    view.AppendLog(path + " file is not saving as process has been stop by the user.... \r\n", LogColour::Black);
    view.AppendLog(path + " not saved....\r\n", LogColour::Red);
    view.AppendLog(kAsteriskLine, LogColour::Black);
    view.SetFileRowData(row, 0);
  }
}

}  // namespace

void SaveRun(RunView& view, std::atomic<int>& runningFlag) {
  const std::string destination = view.DestinationText();
  if (!IsFolder(destination)) {
    view.ShowMessage("Please select a valid folder path.", MessageStyle::Notice, false);
    return;
  }
  // Set only after the destination is accepted, so a refused run leaves the flag, the progress
  // bars and the stage as they were.
  runningFlag.store(1);
  view.SetProgressPos(ProgressBar::File, 0);
  view.SetProgressPos(ProgressBar::Total, 0);
  view.EnterStage(RunStage::Saving);

  // IsFolder has turned down an empty path, so back() has a character to read.
  SaveContext ctx{view, destination.back() == '/' ? destination : destination + "/", {}, {}};
  const std::size_t count = view.FileRowCount();
  for (std::size_t i = 0; i < count; ++i) ctx.rowPaths.push_back(view.FileRowText(i));
  view.SetProgressRange(ProgressBar::Total, 0, static_cast<int>(count));
  view.SetProgressPos(ProgressBar::Total, 0);

  for (std::size_t row = 0; row < count; ++row) {
    const std::string path = ctx.rowPaths[row];
    if (view.FileRowData(row) == 1) {
      if (runningFlag.load() == 0) {
        // MarkStopped writes the log lines and separators of this row and the rest itself, which
        // is why the loop is left before the separator below.
        MarkStopped(view, row, count);
        break;
      }
      SaveRow(ctx, row, path);
    } else {
      view.AppendLog(path + " cannot be saved,as it is not Repaired.\r\n", LogColour::Red);
    }
    view.AppendLog(kAsteriskLine, LogColour::Black);
    view.SetProgressPos(ProgressBar::Total, static_cast<int>(row + 1));
  }

  view.SetProgressPos(ProgressBar::Total, static_cast<int>(count));
  view.AppendLog("Saving processing completed....\r\n", LogColour::Black);
  view.AppendLog(kUnderscoreLine, LogColour::Black);
  runningFlag.store(0);
  view.EnterStage(RunStage::Saved);
  // The path is placed inside markup, so its special characters are escaped for both the link and
  // its text.
  const std::string shown = EscapeMarkup(destination);
  view.ShowMessage("File(s) saving process has been completed.Saved file(s) location is:<br><a href='" + shown + "'>" +
                       shown + "</a>",
                   MessageStyle::Notice, true);
}

int CopyMedia(const std::string& sourceFolder, const std::string& mediaFolder, int* failed) {
  int copied = 0;
  for (const auto& name : SortedFolderEntries(sourceFolder)) {
    const std::string full = sourceFolder + "/" + name;
    struct stat st {};
    // lstat describes a symbolic link itself, so a link is neither folder nor regular file here
    // and is passed over instead of followed.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      copied += CopyMedia(full, mediaFolder, failed);
    } else if (S_ISREG(st.st_mode) && HasPictureExtension(name)) {
      if (CopyFileReplacing(full, mediaFolder + "/" + name)) ++copied;
      else if (failed) ++*failed;
    }
  }
  return copied;
}

}  // namespace tessary
