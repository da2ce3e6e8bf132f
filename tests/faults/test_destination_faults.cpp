// SPDX-License-Identifier: GPL-2.0-or-later
// The destination folder refusing writes, filling up, and the program killed
// while it writes: each file fails with a log line, the run goes on, and an
// archive saved before is never damaged.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "fault_support.h"
#include "platform/posix_io.h"
#include "tests/support/zip_builder.h"

namespace faults {
namespace {

using tessary::SystemErrorText;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DestinationFaults, ReadOnlyDestinationFailsEachFileAndChangesNothingThere) {
  Sandbox box;
  const std::string dest = box.Folder("dest");
  WriteFileBytes(dest + "/notes.txt", "the user's own file");
  const std::string a = box.Path("a.odg"), b = box.Path("b.odg");
  WriteFileBytes(a, SmallDrawing(1));
  WriteFileBytes(b, SmallDrawing(2));
  const auto before = Snapshot(dest);

  CliResult run = RunCli({"repair", a, b, "--dest", dest}, [&] { return MakeReadOnlyInChild(dest); });
  ::chmod(dest.c_str(), 0755);
  if (run.unavailable) GTEST_SKIP() << "no way to make a folder read-only here";

  const std::string reason = SystemErrorText(::geteuid() == 0 ? EROFS : EACCES);
  EXPECT_EQ(run.exitCode, 1);
  for (const auto& path : {a, b}) EXPECT_TRUE(Contains(run.out, path + " saving of file failed: " + reason)) << run.out;
  EXPECT_TRUE(Contains(run.out, "Saving processing completed...."));
  EXPECT_EQ(Snapshot(dest), before);
}

TEST(DestinationFaults, DestinationFillingUpKeepsTheOldArchiveAndGoesOnWithTheNextFile) {
  Sandbox box;
  const std::string dest = box.Folder("dest");
  const std::string big = box.Path("big.odg"), small = box.Path("small.odg");
  // Each member fits below the limit; the rebuilt archive of all three does not.
  ZipBuilder()
      .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
      .Stored("Pictures/1.png", NoiseBytes(40000, 1))
      .Stored("Pictures/2.png", NoiseBytes(40000, 2))
      .Stored("Pictures/3.png", NoiseBytes(40000, 3))
      .WriteTo(big);
  WriteFileBytes(small, SmallDrawing(3));
  const std::string saved = NoiseBytes(5000, 9);
  WriteFileBytes(dest + "/ODGFIX_big.odg", saved);

  CliResult run = RunCli({"repair", big, small, "--dest", dest, "--no-media"}, [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  });

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out, big + " saving of file failed: " + SystemErrorText(EFBIG))) << run.out;
  EXPECT_TRUE(Contains(run.out, small + " saving of file done....")) << run.out;
  EXPECT_EQ(ReadFileBytes(dest + "/ODGFIX_big.odg"), saved);
  // Nothing half-written is left behind.
  std::vector<std::string> names;
  for (const auto& [name, content] : Snapshot(dest)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"ODGFIX_big.odg", "ODGFIX_small.odg"}));
}

bool ChildHasExited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// True once process `pid` holds a file open in `folder` with `atLeast`
// bytes: the archive writer's temporary file, named or not.
bool WritingUnderway(pid_t pid, const std::string& folder, off_t atLeast) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  bool underway = false;
  while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
    char target[4096];
    const std::string link = fds + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    struct stat st {};
    underway |= std::string(target, static_cast<std::size_t>(length)).rfind(folder + "/", 0) == 0 &&
                ::stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= atLeast;
  }
  if (dir) ::closedir(dir);
  return underway;
}

TEST(DestinationFaults, KilledWhileSavingLeavesTheOldArchiveIntact) {
  Sandbox box;
  const std::string dest = box.Folder("dest");
  const std::string big = box.Path("big.odg");
  ZipBuilder()
      .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
      .Stored("Pictures/noise.png", NoiseBytes(48u << 20, 4))
      .WriteTo(big);
  const std::string saved = SmallDrawing(5);
  WriteFileBytes(dest + "/ODGFIX_big.odg", saved);

  bool killedMidWrite = false;
  CliResult run = RunCli({"repair", big, "--dest", dest, "--no-media"}, {}, [&](pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ChildHasExited(pid) && std::chrono::steady_clock::now() < deadline) {
      if (WritingUnderway(pid, dest, 1 << 20)) {
        killedMidWrite = ::kill(pid, SIGKILL) == 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  ASSERT_TRUE(killedMidWrite) << "the save finished before it could be killed: " << run.out;
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(ReadFileBytes(dest + "/ODGFIX_big.odg"), saved);
  // Nothing but the old archive stays: no temporary file outlives the kill.
  std::vector<std::string> names;
  for (const auto& [name, content] : Snapshot(dest)) names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>{"ODGFIX_big.odg"});
}

}  // namespace
}  // namespace faults
