// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/repair_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <set>
#include <vector>

#include "jobs/file_outcome.h"
#include "jobs/preview_lookup.h"
#include "jobs/run_lines.h"
#include "jobs/work_area.h"
#include "salvage/file_salvage.h"
#include "salvage/member_verdict.h"
#include "salvage/file_scan.h"
#include "salvage/member_sink.h"
#include "salvage/odf/package_repair.h"

namespace tessary {
namespace {

std::vector<std::string> RowPaths(RunView& view) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < view.FileRowCount(); ++i) paths.push_back(view.FileRowText(i));
  return paths;
}

// A picture that has only a blank stand-in was lost, also when the scan
// never found its member.
void CountStandInsLost(SalvageReport& report) {
  static const std::string kPlaceholder = "placeholder ";
  for (const auto& fix : report.packageFixes) {
    if (fix.rfind(kPlaceholder, 0) != 0) continue;
    const std::string name = fix.substr(kPlaceholder.size());
    bool listed = false;
    for (const auto& member : report.members) listed = listed || MemberRelativePath(SlashedName(member.path)) == name;
    if (listed) continue;
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    MemberReport lost;  // found nowhere in the file: no place on its map
    lost.path = path;
    report.members.push_back(lost);
  }
}

// The members whose bytes a CRC-32 proved, by the names the package uses.
std::set<std::string> ProvenMembers(const SalvageReport& report) {
  std::set<std::string> proven;
  for (const auto& member : report.members)
    if (member.outcome == ExtractOutcome::Whole)
      if (auto name = MemberRelativePath(SlashedName(member.path))) proven.insert(*name);
  return proven;
}

// The manifest merged with the files present is not the member salvaged.
void MarkRewritten(SalvageReport& report) {
  if (std::find(report.packageFixes.begin(), report.packageFixes.end(), "manifest") == report.packageFixes.end()) return;
  for (MemberReport& member : report.members)
    if (SlashedName(member.path) == "META-INF/manifest.xml") member.outcome = AfterRewrite(member.outcome);
}

void RepairOne(RunView& view, std::atomic<int>& runningFlag, const std::vector<std::string>& rowPaths,
               std::size_t row) {
  const std::string path = view.FileRowText(row);
  const std::optional<ScannedFile> scanned = ScanLocalHeaders(view, path, runningFlag);
  if (!scanned) {
    view.ReplaceFileRow(row, path, RowImage::Failed);
    view.AppendLog(path + " extraction of file failed....\r\n", LogColour::Red);
    view.SetFileRowData(row, 0);
    return;
  }
  const std::string folder = FileFolderPath(rowPaths, row);
  if (folder.empty() || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
    // Without its file folder nothing can be salvaged: say so rather than
    // report a repair that did not happen.
    view.AppendLog(path + " not Repaired, the work area cannot be created....\r\n", LogColour::Red);
    view.AppendLog(kAsteriskLine, LogColour::Black);
    return;
  }
  SalvageReport report = SalvageFile(view, folder, *scanned, &runningFlag);
  WipeFolder(StandInFolder(folder));
  report.packageFixes = CompletePackage(folder, MediaTypeOf(report.type), ProvenMembers(report));
  MarkRewritten(report);
  CountStandInsLost(report);
  report.fileSize = scanned->length;  // of the reading the map's offsets are in
  const FileOutcome outcome = JudgeSalvage(report);
  view.SalvageReported(row, report);
  if (outcome == FileOutcome::NothingFound) {
    // Nothing of the drawing came back: saving the template alone would
    // pretend to be the user's drawing.
    WipeFolder(folder);
    WipeFolder(StandInFolder(folder));
    view.ReplaceFileRow(row, path, RowImage::NothingFound);
    view.AppendLog(path + " no drawing data found in the file\r\n", LogColour::Red);
    view.AppendLog(kAsteriskLine, LogColour::Black);
    view.SetFileRowData(row, 0);
    return;
  }
  const bool whole = outcome == FileOutcome::Whole;
  view.ReplaceFileRow(row, path, whole ? RowImage::Repaired : RowImage::RepairedInPart);
  if (FindPreviewImage(folder))
    view.AppendLog(path + " preview of file is available....\r\n", LogColour::Black);
  if (whole)
    view.AppendLog(path + "  Repaired....\r\n", LogColour::Green);
  else
    view.AppendLog(path + "  Repaired in part.... " + LossText(report) + "\r\n", LogColour::Amber);
  view.AppendLog(kAsteriskLine, LogColour::Black);
  view.SetFileRowData(row, 1);
}

// A file whose salvage ran out of memory fails alone: what it left in its
// folder goes, and the run goes on with the next file.
void NotEnoughMemory(RunView& view, const std::vector<std::string>& rowPaths, std::size_t row) {
  const std::string path = view.FileRowText(row);
  WipeFolder(FileFolderPath(rowPaths, row));
  view.ReplaceFileRow(row, path, RowImage::Failed);
  view.AppendLog("not enough memory to salvage " + path + "\r\n", LogColour::Red);
  view.AppendLog(kAsteriskLine, LogColour::Black);
  view.SetFileRowData(row, 0);
}

void MarkStopped(RunView& view, std::size_t from, std::size_t count) {
  for (std::size_t row = from; row < count; ++row) {
    const std::string path = view.FileRowText(row);
    view.ReplaceFileRow(row, path, RowImage::Failed);
    view.AppendLog(path + " file is not extracting as process has been stop by the user.... \r\n", LogColour::Black);
    view.AppendLog(path + " not Repaired....\r\n", LogColour::Red);
    view.AppendLog(kAsteriskLine, LogColour::Black);
    view.SetFileRowData(row, 0);
  }
}

}  // namespace

int RepairRun(RunView& view, std::atomic<int>& runningFlag) {
  const std::size_t count = view.FileRowCount();
  const std::vector<std::string> rowPaths = RowPaths(view);
  CreateWorkAreaRoot();
  view.EnterStage(RunStage::Repairing);
  view.SetProgressRange(ProgressBar::Total, 0, static_cast<int>(count));
  view.SetProgressPos(ProgressBar::Total, 0);

  for (std::size_t row = 0; row < count; ++row) {
    view.ShowScanList({});
    if (runningFlag.load() == 0) {
      MarkStopped(view, row, count);
      break;
    }
    try {
      RepairOne(view, runningFlag, rowPaths, row);
    } catch (const std::bad_alloc&) {
      NotEnoughMemory(view, rowPaths, row);
    }
    view.SetProgressPos(ProgressBar::Total, static_cast<int>(row + 1));
  }

  view.SetProgressPos(ProgressBar::Total, static_cast<int>(count));
  view.AppendLog("Repairing process completed....\r\n", LogColour::Black);
  view.AppendLog(kUnderscoreLine, LogColour::Black);
  runningFlag.store(0);
  view.EnterStage(RunStage::Repaired);
  return 1;
}

}  // namespace tessary
