// SPDX-License-Identifier: GPL-2.0-or-later
// A listed file that disappears or cannot be read by the time the repair
// run reaches it: the file is reported and left out, the others go on.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "fault_support.h"
#include "jobs/work_area.h"
#include "platform/posix_io.h"
#include "tests/support/zip_builder.h"

namespace faults {
namespace {

struct InputFault {
  const char* name;
  std::function<void(const std::string&)> apply;
  int error;  // the system error the user is shown, or 0 for an input that is no longer a regular file
};

class InputFaults : public testing::TestWithParam<InputFault> {};

TEST_P(InputFaults, TheFileIsReportedAndTheRunGoesOn) {
  Sandbox box;
  const std::vector<std::string> files{box.Path("first.odg"), box.Path("victim.odg"), box.Path("last.odg")};
  for (std::size_t i = 0; i < files.size(); ++i) WriteFileBytes(files[i], SmallDrawing(static_cast<int>(i)));
  RecordingView view(files);
  view.destination = box.Folder("dest");
  // The fault strikes after the list was made, while the run is under way.
  view.onLog = [&](const std::string& line) {
    if (line == files[0] + "  Repaired....\r\n") GetParam().apply(files[1]);
  };

  RepairAndSave(view);

  const std::string reason = GetParam().error ? files[1] + ": " + tessary::SystemErrorText(GetParam().error)
                                              : files[1] + " is a folder, not a drawing file; it was skipped.";
  EXPECT_EQ(std::count(view.messages.begin(), view.messages.end(), reason), 1) << reason;
  EXPECT_TRUE(Logged(view, "red: " + files[1] + " extraction of file failed...."));
  EXPECT_TRUE(Logged(view, "red: " + files[1] + " cannot be saved,as it is not Repaired."));
  EXPECT_NE(view.rows[1].data, 1);
  EXPECT_FALSE(Exists(tessary::FileFolderPath(files, 1)));
  for (const auto& done : {files[0], files[2]}) {
    EXPECT_TRUE(Logged(view, "green: " + done + "  Repaired....")) << done;
    EXPECT_TRUE(Logged(view, "green: " + done + " saving of file done....")) << done;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InputFaults,
    testing::Values(InputFault{"Removed", [](const std::string& path) { ::unlink(path.c_str()); }, ENOENT},
                    InputFault{"ReplacedByAFolder",
                               [](const std::string& path) {
                                 ::unlink(path.c_str());
                                 ::mkdir(path.c_str(), 0755);
                               },
                               0},
                    InputFault{"ReplacedByADanglingLink",
                               [](const std::string& path) {
                                 ::unlink(path.c_str());
                                 ::symlink((path + ".gone").c_str(), path.c_str());
                               },
                               ENOENT}),
    [](const testing::TestParamInfo<InputFault>& info) { return std::string(info.param.name); });

// Permissions do not bind root: the program then runs as an unprivileged user.
bool DropToNobody() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::access(TESSARY_CLI_PATH, X_OK) == 0;
}

TEST(UnreadableInput, IsReportedWithItsReasonAndTheOthersAreSaved) {
  Sandbox box;
  ::chmod(box.root().c_str(), 0755);
  ::chmod(box.Path("tmp").c_str(), 01777);
  const std::string dest = box.Folder("dest");
  ::chmod(dest.c_str(), 0777);
  const std::vector<std::string> files{box.Path("first.odg"), box.Path("locked.odg"), box.Path("last.odg")};
  for (std::size_t i = 0; i < files.size(); ++i) {
    WriteFileBytes(files[i], SmallDrawing(static_cast<int>(i)));
    ::chmod(files[i].c_str(), i == 1 ? 0000 : 0644);
  }

  CliResult run = RunCli({"repair", files[0], files[1], files[2], "--dest", dest, "--no-media"}, DropToNobody);
  if (run.unavailable) GTEST_SKIP() << "cannot run the program as an unprivileged user here";

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(tessary::SystemErrorText(EACCES)), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(files[1] + " extraction of file failed...."), std::string::npos) << run.out;
  for (const auto& done : {files[0], files[2]})
    EXPECT_NE(run.out.find(done + " saving of file done...."), std::string::npos) << run.out;
}

}  // namespace
}  // namespace faults
