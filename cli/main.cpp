// SPDX-License-Identifier: GPL-2.0-or-later
// tessary-cli: the salvage engine driven from a terminal.
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/carve_progress_line.h"
#include "cli/carve_summary.h"
#include "cli/report_page.h"
#include "cli/salvage_summary.h"
#include "cli/terminal_view.h"
#include "jobs/carve_run.h"
#include "jobs/repair_run.h"
#include "jobs/save_run.h"
#include "jobs/work_area.h"
#include "platform/posix_io.h"
#include "platform/private_folder.h"
#include "salvage/file_salvage.h"
#include "salvage/file_scan.h"

namespace {

using namespace tessary;

// Scripts read these numbers, and PrintUsage lists them: change both together.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInPart = 3;

// 1 lets a run go on, 0 asks it to stop. It is set to 1 before each scan, repair, save or carve,
// and the interrupt handler sets it to 0.
std::atomic<int> gRunningFlag{0};

// Runs inside a signal handler, so it may call only async-signal-safe functions: write() instead
// of stdio, and signal(). The first Ctrl-C asks for a stop and puts the default action back, so a
// second one ends the process at once, without its clean-up.
void OnInterrupt(int) {
  gRunningFlag.store(0);
  const char note[] = "\ntessary-cli: stopping after the current step (Ctrl-C again to quit at once)\n";
  // The array's size counts the closing NUL, which is not written.
  ssize_t ignored = ::write(STDERR_FILENO, note, sizeof note - 1);
  (void)ignored;
  ::signal(SIGINT, SIG_DFL);
}

// Goes to standard output when asked for with --help, and to standard error after a usage error,
// so that it never mixes with a command's results.
void PrintUsage(FILE* to) {
  std::fputs(
      "Usage: tessary-cli repair FILE... --dest DIR [--no-media] [--json] [--report DIR] [--second-archive]\n"
      "       tessary-cli salvage FILE --into DIR [--second-archive]\n"
      "       tessary-cli carve SOURCE --dest DIR [--no-media] [--json] [--report DIR]\n"
      "       tessary-cli --help | --version\n"
      "\n"
      "Salvages damaged OpenDocument files: drawings, text documents, spreadsheets and\n"
      "presentations (.odg .odt .ods .odp) and their templates (.otg .ott .ots .otp).\n"
      "\n"
      "  repair    salvage each FILE and write DIR/ODGFIX_<name> as a new, clean document;\n"
      "            pictures are copied to DIR/<name>_MediaContent unless --no-media is given.\n"
      "            --json prints a machine-readable report of every member to standard output\n"
      "            instead of the log, with each file's outcome (whole, in_part,\n"
      "            nothing_found, failed). --report DIR writes an HTML page per file\n"
      "            with its salvage map and member table.\n"
      "  salvage   write the members of FILE that can be recovered into the folder DIR.\n"
      "  carve     find every OpenDocument file in SOURCE, a disk image or a block device\n"
      "            (read only), and repair each as DIR/ODGFIX_<offset>_<title or kind>.<ext>,\n"
      "            where <offset> is the byte of SOURCE where it starts. Each document is\n"
      "            reported with its kind, title and dates, and whether the file system\n"
      "            listed it or it was carved; --json adds those to repair's report.\n"
      "\n"
      "Inputs that are not regular files (folders, FIFOs, devices, sockets) are refused\n"
      "and the run goes on. DIR is created when it does not exist. A file in which no\n"
      "member of a drawing is found is reported and not saved.\n"
      "\n"
      "A file may hold a second archive after the first (an appended or overwritten\n"
      "file); the report says where it starts. By default the first copy of each member\n"
      "that checks out wins; --second-archive salvages the second archive instead.\n"
      "\n"
      "Ctrl-C stops a run between steps. Exit status:\n"
      "  0  every file was repaired whole and saved\n"
      "  3  every file was saved, but some came back only in part (members lost, cut\n"
      "     or stood in for)\n"
      "  1  some file could not be read, held no drawing data, or was not saved\n"
      "  2  usage error\n",
      to);
}

// stat() follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Naming rules take the file name after the last "/": a bare "a.odg" would
// have none, so every listed file is made absolute first, as the desktop
// program lists them.
std::vector<std::string> AbsolutePaths(const std::vector<std::string>& files) {
  std::vector<std::string> absolute;
  for (const auto& file : files) {
    // With an error code given, a failure does not throw; the path then stays as it was typed. The
    // file need not exist: a missing one is left for the run to report.
    std::error_code error;
    auto path = std::filesystem::absolute(file, error);
    absolute.push_back(error ? file : path.string());
  }
  return absolute;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessary-cli: %s\n", message.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}

// Writes the members straight into the folder `into`, with no work area and no rebuilt document.
// The result is judged from the report, and the exit status follows that judgement.
int RunSalvage(const std::vector<std::string>& files, const std::string& into, std::optional<std::uint32_t> archive) {
  if (files.size() != 1) return UsageError("salvage takes exactly one FILE");
  if (into.empty()) return UsageError("salvage needs --into DIR");
  if (!MakeFolder(into, 0755)) return UsageError("cannot use " + into + " as the target folder");
  TerminalView view({files[0]}, into, false);
  // Empty keeps the default choice between copies; 1 stands for the second archive, counted from
  // 0.
  view.set_chosen_archive(archive);
  gRunningFlag.store(1);
  const auto scanned = ScanLocalHeaders(view, files[0], gRunningFlag);
  if (!scanned) return kExitFailed;
  SalvageReport report;
  // Running out of memory ends in a message and status 1; uncaught, the exception would terminate
  // the program.
  try {
    report = SalvageFile(view, into, *scanned);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tessary-cli: not enough memory to salvage %s\n", files[0].c_str());
    return kExitFailed;
  }
  const FileOutcome outcome = JudgeSalvage(report);
  // The empty page stands in for lost content of a drawing that came back;
  // where nothing came back, it would only pretend to be one.
  if (outcome == FileOutcome::NothingFound && report.contentFromTemplate) ::unlink((into + "/content.xml").c_str());
  std::printf("%s\n", SummaryText(Summarise(files[0], &report)).c_str());
  if (outcome == FileOutcome::NothingFound) return kExitFailed;
  return outcome == FileOutcome::InPart ? kExitInPart : 0;
}

// Decides by looking at the folder afterwards, not by what create_directories returns, which is
// false for a folder that already exists. `problem` is set only when the answer is false.
bool UsableDestination(const std::string& dest, std::string& problem) {
  std::error_code error;
  std::filesystem::create_directories(dest, error);
  if (IsFolder(dest)) return true;
  problem = "cannot use " + dest + " as the destination folder" + (error ? ": " + error.message() : "");
  return false;
}

// Repairs the files into a work area of this process's own and saves them
// to `dest`, as the desktop program's two runs do; returns each file's summary.
std::vector<SalvageSummary> RepairAndSave(const std::vector<std::string>& files, const std::string& dest, bool media,
                                          bool quiet, std::optional<std::uint32_t> archive) {
  // The order matters: the work area is named after this process before its root is asked for, and
  // wiped before the repair so that leftovers under the same process id cannot get into the saved
  // files.
  RemoveStaleCliWorkAreas();
  SetWorkAreaName(kCliWorkAreaPrefix + std::to_string(::getpid()));
  WipeFolder(WorkAreaRoot());
  TerminalView view(files, dest, media);
  view.set_quiet(quiet);
  view.set_chosen_archive(archive);
  gRunningFlag.store(1);
  RepairRun(view, gRunningFlag);
  // A Ctrl-C during the repair leaves the flag at 0. Setting it again starts the save run all the
  // same, for the rows repaired by then.
  gRunningFlag.store(1);
  SaveRun(view, gRunningFlag);
  WipeFolder(WorkAreaRoot());

  std::vector<SalvageSummary> summaries;
  for (std::size_t row = 0; row < files.size(); ++row) {
    // Reports are keyed by row, the file's index in `files`. A row without one still gets a
    // summary, so the result has one entry per file in the same order; RunCarve pairs the two by
    // index.
    auto report = view.reports().find(row);
    SalvageSummary summary = Summarise(files[row], report == view.reports().end() ? nullptr : &report->second);
    // Both tests are needed: a row that was never repaired has not failed to save either.
    summary.saved = view.RowRepaired(row) && !view.RowFailedToSave(row);
    summaries.push_back(summary);
  }
  return summaries;
}

// The worst outcome decides: whole and in_part together give 3, and one file that failed or held
// nothing makes it 1. `failed` brings in trouble outside the files, such as a report that was not
// written. An empty list alone gives 0, so callers must rule it out first.
int ExitStatus(const std::vector<SalvageSummary>& summaries, bool failed) {
  bool anyInPart = false;
  for (const auto& summary : summaries) {
    const std::string outcome = OutcomeName(summary);
    // Tests for the two good outcomes, so that an outcome name added later counts as a failure
    // until it is listed here.
    failed = failed || (outcome != "whole" && outcome != "in_part");
    anyInPart = anyInPart || outcome == "in_part";
  }
  return failed ? kExitFailed : anyInPart ? kExitInPart : 0;
}

// False (after saying why) when the pages could not be written.
bool WriteReports(const std::string& reportFolder, const std::vector<SalvageSummary>& summaries) {
  // No --report asked for counts as success.
  if (reportFolder.empty()) return true;
  ReportPagesResult pages = WriteReportPages(reportFolder, summaries);
  if (pages.error.empty()) return true;
  std::fprintf(stderr, "tessary-cli: report not written: %s\n", pages.error.c_str());
  return false;
}

// Checks the arguments and the destination before any repair starts, so a mistyped folder costs no
// time and gives the usage status.
int RunRepair(const std::vector<std::string>& files, const std::string& dest, bool media, bool json,
              const std::string& reportFolder, std::optional<std::uint32_t> archive) {
  if (files.empty()) return UsageError("repair needs at least one FILE");
  if (dest.empty()) return UsageError("repair needs --dest DIR");
  std::string problem;
  if (!UsableDestination(dest, problem)) return UsageError(problem);
  // `json` is passed as `quiet`: the log would otherwise mix with the JSON on standard output.
  const std::vector<SalvageSummary> summaries = RepairAndSave(files, dest, media, json, archive);
  // A failure here does not hold back the summaries below; it only turns the exit status into 1.
  const bool reported = WriteReports(reportFolder, summaries);
  if (json) {
    std::fputs(SummariesJson(summaries).c_str(), stdout);
  } else {
    for (const auto& summary : summaries) std::printf("%s\n", SummaryText(summary).c_str());
  }
  return ExitStatus(summaries, !reported);
}

// Carves the documents of SOURCE into a private folder, repairs and saves them as RunRepair does
// its files, then joins each carved document with its repair for the output. `files`,
// `carved.files` and `repaired` share one index throughout.
int RunCarve(const std::vector<std::string>& sources, const std::string& dest, bool media, bool json,
             const std::string& reportFolder) {
  if (sources.size() != 1) return UsageError("carve takes exactly one SOURCE");
  if (dest.empty()) return UsageError("carve needs --dest DIR");
  std::string problem;
  if (!UsableDestination(dest, problem)) return UsageError(problem);
  const std::optional<std::string> privateFolder = PrivateFolder();
  RemoveStaleFolders(kCliCarveFolderPrefix);
  // An empty name stands for having no private folder. The process id keeps carves running side by
  // side apart, and mode 0700 keeps other users out of the documents.
  const std::string folder = privateFolder ? *privateFolder + "/" + kCliCarveFolderPrefix + std::to_string(::getpid()) : "";
  if (folder.empty() || !MakeFolder(folder, 0700)) {
    std::fprintf(stderr, "tessary-cli: no private folder to carve into\n");
    return kExitFailed;
  }
  // Drawn on standard error, so standard output holds results only. Its clock starts here, just
  // before the carve it measures.
  CarveProgressLine progressLine(stderr);
  gRunningFlag.store(1);
  const CarveResult carved = CarveSource(sources[0], folder, gRunningFlag,
                                         [&](const CarveProgress& progress) { progressLine.Show(progress); });
  // Takes the progress line away first, or the messages below would be printed onto its end.
  progressLine.Clear();
  // An error does not end the command: documents found before it are still repaired, but the exit
  // status will be 1.
  if (!carved.error.empty()) std::fprintf(stderr, "tessary-cli: %s\n", carved.error.c_str());
  if (carved.unreadableBytes)
    std::fprintf(stderr, "tessary-cli: %llu bytes of %s could not be read and were searched as zeros\n",
                 static_cast<unsigned long long>(carved.unreadableBytes), sources[0].c_str());
  if (carved.recordsCapped)
    std::fprintf(stderr, "tessary-cli: %s holds more ZIP records than are kept; some documents may be missed\n",
                 sources[0].c_str());
  std::vector<std::string> files;
  for (const CarvedFile& file : carved.files) files.push_back(file.path);
  std::vector<CarvedSummary> summaries;
  // After a stop nothing is repaired. The summaries stay empty, the carved files go with their
  // folder, and the status is 1.
  if (!files.empty() && !carved.stopped) {
    // Quiet with or without --json, since the summaries below tell the results, and always with
    // the default choice of archive.
    const std::vector<SalvageSummary> repaired = RepairAndSave(files, dest, media, true, std::nullopt);
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The path is put together here, not taken from the save run, so the prefix must stay the
      // one the save run gives its files.
      const std::string output = dest + "/ODGFIX_" + ListedFileName(files[i]);
      summaries.push_back({carved.files[i], repaired[i], repaired[i].saved ? output : ""});
      summaries.back().salvage.file = ListedFileName(files[i]);  // not the private folder it was carved into
    }
  }
  // Only now may the folder go: the repair reads its input files from it.
  WipeFolder(folder);
  std::vector<SalvageSummary> salvages;
  for (const auto& summary : summaries) salvages.push_back(summary.salvage);
  const bool reported = WriteReports(reportFolder, salvages);
  if (json) {
    std::fputs(CarvedSummariesJson(summaries).c_str(), stdout);
  } else {
    for (const auto& summary : summaries) std::printf("%s\n", CarvedSummaryText(summary).c_str());
    if (summaries.empty() && carved.error.empty())
      std::printf("%s: no OpenDocument file found%s\n", sources[0].c_str(), carved.stopped ? " before the stop" : "");
  }
  // Without this, finding nothing would count as success, because ExitStatus gives 0 for an empty
  // list.
  if (summaries.empty()) return kExitFailed;
  return ExitStatus(salvages, !reported || !carved.error.empty() || carved.stopped);
}

}  // namespace

int main(int argc, char** argv) {
  // The last column is the value getopt_long returns and the switch below tests. r, n, j and s are
  // missing from the short option string, so those options exist in their long form only.
  static const option kOptions[] = {{"dest", required_argument, nullptr, 'd'}, {"into", required_argument, nullptr, 'i'},
                                    {"no-media", no_argument, nullptr, 'n'},   {"json", no_argument, nullptr, 'j'},
                                    {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, 'v'},
                                    {"report", required_argument, nullptr, 'r'},
                                    {"second-archive", no_argument, nullptr, 's'}, {nullptr, 0, nullptr, 0}};
  std::string dest, into, reportFolder;
  bool media = true, json = false;
  std::optional<std::uint32_t> archive;
  int option;
  while ((option = getopt_long(argc, argv, "d:i:hv", kOptions, nullptr)) != -1) {
    switch (option) {
      case 'd': dest = optarg; break;
      case 'i': into = optarg; break;
      case 'r': reportFolder = optarg; break;
      case 'n': media = false; break;
      case 'j': json = true; break;
      case 's': archive = 1; break;
      case 'h': PrintUsage(stdout); return 0;
      case 'v': std::puts("tessary-cli " TESSARY_VERSION); return 0;
      default: PrintUsage(stderr); return kExitUsage;
    }
  }
  // getopt_long has moved the options to the front by now, so they may stand before, between or
  // after the files; what is left from optind on is the command and its files.
  std::vector<std::string> args(argv + optind, argv + argc);
  if (args.empty()) return UsageError("no command given");
  const std::string command = args.front();
  // Leaves out the command itself, which is no path. A carve's SOURCE is made absolute in the same
  // way.
  const std::vector<std::string> files = AbsolutePaths({args.begin() + 1, args.end()});
  ::signal(SIGINT, OnInterrupt);
  if (command == "repair") return RunRepair(files, dest, media, json, reportFolder, archive);
  if (command == "salvage") return RunSalvage(files, into, archive);
  if (command == "carve") return RunCarve(files, dest, media, json, reportFolder);
  return UsageError("unknown command: " + command);
}
