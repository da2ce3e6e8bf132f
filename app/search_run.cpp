// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/search_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "jobs/carve_run.h"
#include "jobs/run_lines.h"
#include "jobs/work_area.h"
#include "platform/posix_io.h"
#include "platform/private_folder.h"

namespace tessary {
namespace {

// Fine enough for the estimate of a disk's end to move every few megabytes.
constexpr int kProgressSteps = 10000;

int ProgressStep(const CarveProgress& progress) {
  // A length of zero counts as finished, which also avoids dividing by it.
  if (progress.length == 0) return kProgressSteps;
  // Worked out in floating point, since whole-number division would give 0 until the end: 1 MB of
  // 4 MB gives step 2500.
  return static_cast<int>(static_cast<double>(progress.bytesRead) / static_cast<double>(progress.length) * kProgressSteps);
}

// The lines do not exclude one another: a stopped search can also report unreadable bytes and the
// documents found until then. "No document found" is held back after an error, which has already
// been told.
void LogOutcome(RunView& view, const std::string& source, const CarveResult& carved) {
  if (carved.stopped) view.AppendLog(source + " search has been stopped by the user....\r\n", LogColour::Black);
  if (!carved.error.empty()) view.AppendLog(carved.error + "\r\n", LogColour::Red);
  if (carved.unreadableBytes)
    view.AppendLog(std::to_string(carved.unreadableBytes) + " bytes of " + source +
                       " could not be read and were searched as zeros....\r\n",
                   LogColour::Amber);
  if (!carved.files.empty())
    view.AppendLog(std::to_string(carved.files.size()) + " document(s) found in " + source + "....\r\n",
                   LogColour::Green);
  else if (carved.error.empty())
    view.AppendLog("No document found in " + source + "....\r\n", LogColour::Red);
  view.AppendLog(kUnderscoreLine, LogColour::Black);
}

}  // namespace

std::string CarveFolderRoot() {
  const std::optional<std::string> privateFolder = PrivateFolder();
  return privateFolder ? *privateFolder + "/" + kCarveFolderPrefix + std::to_string(::getpid()) : std::string();
}

std::string NewSearchFolder() {
  RemoveStaleFolders(kCarveFolderPrefix);  // those of a killed desktop program
  const std::string root = CarveFolderRoot();
  if (root.empty() || !MakeFolder(root, 0700)) return {};
  // Tries 1, 2, 3 and so on until a number is free, so a later search does not write into the
  // folder of an earlier one.
  for (int search = 1; search < 100000; ++search) {
    const std::string folder = root + "/" + std::to_string(search);
    // Creating the folder is itself the test for a free name, which leaves no gap between checking
    // and making it.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    // Only a taken name is worth another try; other errors, such as a full disk, end the search
    // for a name.
    if (errno != EEXIST) return {};
  }
  return {};
}

std::vector<std::string> SearchRun(RunView& view, const std::string& source, const std::string& folder,
                                   std::atomic<int>& runningFlag) {
  view.AppendLog("Searching " + source + " for documents....\r\n", LogColour::Black);
  view.SetProgressRange(ProgressBar::File, 0, kProgressSteps);
  view.SetProgressPos(ProgressBar::File, 0);
  // Matches the position set just above, so step 0 is not sent again.
  int shown = 0;
  const CarveResult carved = CarveSource(source, folder, runningFlag, [&](const CarveProgress& progress) {
    // Only a visible change is worth a trip to the user-interface thread.
    const int step = ProgressStep(progress);
    if (step != shown) view.SetProgressPos(ProgressBar::File, shown = step);
  });
  LogOutcome(view, source, carved);
  std::vector<std::string> paths;
  for (const CarvedFile& file : carved.files) paths.push_back(file.path);
  // Cleared only after the outcome is logged and the paths are copied. Documents found before a
  // stop or an error are returned too.
  runningFlag.store(0);
  return paths;
}

}  // namespace tessary
