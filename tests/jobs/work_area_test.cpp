// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/work_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "platform/private_folder.h"
#include "tests/jobs/job_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;
namespace fs = std::filesystem;

namespace {

// The index picks the row whose folder name is asked for; the other rows are there because the
// name depends on the whole list.
struct FolderNameCase {
  std::vector<std::string> rows;
  std::size_t index;
  std::string expected;
};

class PlainFolderNames : public testing::TestWithParam<FolderNameCase> {};

TEST_P(PlainFolderNames, AreTheFileNameAndRowIndex) {
  EXPECT_EQ(FileFolderName(GetParam().rows, GetParam().index), GetParam().expected);
}

// The expected name is the text after the last slash with the row index joined on, so row 2 of the
// second case gives "site.odg" + "2". A path without a slash has no such text, which leaves the
// index alone, "0".
INSTANTIATE_TEST_SUITE_P(
    WorkArea, PlainFolderNames,
    testing::Values(FolderNameCase{{"/plans/site.odg"}, 0, "site.odg0"},
                    FolderNameCase{{"/a/x.odg", "/b/y.odg", "/plans/site.odg"}, 2, "site.odg2"},
                    // the same name in two folders: the row index keeps them apart
                    FolderNameCase{{"/a/site.odg", "/b/site.odg"}, 0, "site.odg0"},
                    FolderNameCase{{"/a/site.odg", "/b/site.odg"}, 1, "site.odg1"},
                    FolderNameCase{{"/a/x.odg", "/plans/site.odg", "/b/y.odg"}, 1, "site.odg1"},
                    FolderNameCase{{"no-separator.odg"}, 0, "0"}));

// Rows 1 and 11 both join to the same plain name: "site.odg1" + "1" and "site.odg" + "11" are each
// "site.odg11". The list needs twelve rows so that index 11 exists, and the filler rows clash with
// nothing.
std::vector<std::string> ClashingRows() {
  std::vector<std::string> rows(12);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = "/other/f" + std::to_string(i) + ".odg";
  rows[1] = "/d/site.odg1";
  rows[11] = "/e/site.odg";
  return rows;
}

TEST(WorkArea, ClashingFolderNamesAreMadeDistinctAndOthersKeptPlain) {
  auto rows = ClashingRows();
  const std::string first = FileFolderName(rows, 1), second = FileFolderName(rows, 11);
  // Which of the two rows gives up its plain name is left open; only their being different is
  // required.
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find('/'), std::string::npos);
  EXPECT_EQ(second.find('/'), std::string::npos);
  for (std::size_t i : {0u, 2u, 5u, 10u}) EXPECT_EQ(FileFolderName(rows, i), "f" + std::to_string(i) + ".odg" + std::to_string(i));
}

// Lists drawn from a few names that form clashes in every way the joining of
// name and index allows.
TEST(WorkArea, NoTwoRowsShareAFolderName) {
  // "a1" in row 1 and "a" in row 11 both join to "a11". The empty name makes a path that ends in a
  // slash, so its plain folder name is the bare index.
  const std::vector<std::string> names = {"a", "a1", "a11", "a1~1", "a~1", "1", "", "~", "a2", "a12", "a1~"};
  // The fixed seed draws the same lists on every run, so a list number in a failure message can be
  // reproduced.
  std::mt19937 random(20240605);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> rows(1 + random() % 30);
    // Three parent folders let one file name turn up under different paths as well as twice under
    // the same path.
    for (auto& row : rows) row = "/d" + std::to_string(random() % 3) + "/" + names[random() % names.size()];
    std::set<std::string> seen, plain;
    std::multiset<std::string> plainAll;
    // The plain names of the whole list are counted before any row is checked, since a row may
    // clash with one that comes after it.
    for (std::size_t i = 0; i < rows.size(); ++i) plainAll.insert(ListedFileName(rows[i]) + std::to_string(i));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string name = FileFolderName(rows, i);
      ASSERT_TRUE(seen.insert(name).second) << "row " << i << " repeats " << name << " in list " << round;
      const std::string plainName = ListedFileName(rows[i]) + std::to_string(i);
      // A row whose plain name is unique must keep it. Rows that share one are only held to being
      // distinct, by the insertion into the set above.
      if (plainAll.count(plainName) == 1) {
        EXPECT_EQ(name, plainName);
      }
      EXPECT_EQ(name.find('/'), std::string::npos);
    }
  }
}

TEST(WorkArea, RootAndFileFolderFollowTheTemporaryFolderOnEveryCall) {
  // TMPDIR has to be set before this test runs, because the string is built straight from what
  // getenv returns.
  const std::string saved = ::getenv("TMPDIR");
  TempFolder other;
  const std::string before = WorkAreaRoot();
  EXPECT_EQ(before, saved + "/tessary-" + std::to_string(::getuid()) + "/DwTmp");
  ::setenv("TMPDIR", other.path().c_str(), 1);
  // Both paths are asked for while TMPDIR points at the other folder and compared once it is
  // restored. A root remembered from the first call would show up here as the old path.
  const std::string after = WorkAreaRoot();
  const std::string folder = FileFolderPath({"/plans/site.odg"}, 0);
  ::setenv("TMPDIR", saved.c_str(), 1);
  EXPECT_EQ(after, other.path() + "/tessary-" + std::to_string(::getuid()) + "/DwTmp");
  EXPECT_EQ(folder, after + "/site.odg0");
}

TEST(WorkArea, PrivateFolderIsMadeForTheUserOnly) {
  ASSERT_TRUE(CreateWorkAreaRoot());
  struct stat st {};
  // The parent of the root is the per-user folder that carries the user id. lstat looks at the
  // entry itself, so a link to some private folder would not pass for one.
  ASSERT_EQ(::lstat(fs::path(WorkAreaRoot()).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(WorkArea, ClearFolderContentsEmptiesTheTreeAndKeepsTheFolder) {
  TempFolder temp;
  const std::string folder = temp / "f";
  // The tree holds a plain file, a dot file, a file two folders down and an empty folder, since
  // each could be missed by a different shortcut in the clearing.
  PutFile(folder + "/a.txt", "a");
  PutFile(folder + "/.hidden", "h");
  PutFile(folder + "/Pictures/deep/b.png", "b");
  fs::create_directories(folder + "/empty");
  ClearFolderContents(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(NamesIn(folder).empty());
}

TEST(WorkArea, WipingARootReplacedByALinkRemovesOnlyTheLink) {
  TempFolder user;
  PutFile(user / "mine/drawing.odg", "precious");
  PutFile(user / "mine/sub/notes.txt", "notes");
  ASSERT_TRUE(CreateWorkAreaRoot());
  const std::string root = WorkAreaRoot();
  // The real folder has to go first, because symlink fails when its path already exists. Creating
  // the root beforehand made sure the parent is there for the link.
  WipeFolder(root);
  ASSERT_EQ(::symlink((user / "mine").c_str(), root.c_str()), 0);
  WipeFolder(root);
  // symlink_status examines the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(ReadFileBytes(user / "mine/drawing.odg"), "precious");
  EXPECT_EQ(ReadFileBytes(user / "mine/sub/notes.txt"), "notes");
}

TEST(WorkArea, ClearingNeverFollowsALinkInsideTheFolder) {
  TempFolder user, area;
  PutFile(user / "folder/kept.txt", "kept");
  PutFile(user / "file.txt", "file");
  const std::string folder = area / "site.odg0";
  PutFile(folder + "/real.txt", "x");
  // One link sits at the top and one a level down, so the links are met both directly and while
  // descending into a real subfolder.
  fs::create_directories(folder + "/sub");
  ASSERT_EQ(::symlink((user / "folder").c_str(), (folder + "/to-folder").c_str()), 0);
  ASSERT_EQ(::symlink((user / "file.txt").c_str(), (folder + "/sub/to-file").c_str()), 0);
  WipeFolder(folder);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(ReadFileBytes(user / "folder/kept.txt"), "kept");
  EXPECT_EQ(ReadFileBytes(user / "file.txt"), "file");
}

TEST(WorkArea, WipingAMissingRootDoesNothing) {
  const std::string root = WorkAreaRoot();
  // This first wipe only brings about the missing root. The calls under test are the two after the
  // assertion, and neither may fail or create the folder.
  WipeFolder(root);
  ASSERT_FALSE(fs::exists(fs::symlink_status(root)));
  WipeFolder(root);
  ClearFolderContents(root);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

TEST(WorkArea, CreatingTheRootRemovesALinkInItsPlace) {
  TempFolder user;
  PutFile(user / "mine/keep.txt", "keep");
  const std::string root = WorkAreaRoot();
  WipeFolder(root);
  ASSERT_TRUE(CreateWorkAreaRoot());  // makes the private folder the link goes into
  WipeFolder(root);
  ASSERT_EQ(::symlink((user / "mine").c_str(), root.c_str()), 0);
  ASSERT_TRUE(CreateWorkAreaRoot());
  // Without symlink_status a surviving link to a folder would count as a folder too.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root)));
  EXPECT_EQ(NamesIn(user / "mine"), std::vector<std::string>{"keep.txt"});
}

// Gives the id of a process that has ended. The wait matters: until a child is reaped it remains
// as a zombie, and its id still counts as existing.
pid_t GonePid() {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and stream flushing that the child inherited from the test
  // program.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(WorkArea, RemovesOnlyTheCommandLineWorkAreasOfGoneProcessesThatAreOurOwnFolders) {
  const std::string folder = *PrivateFolder();
  auto area = [&](auto id) { return folder + "/" + kCliWorkAreaPrefix + std::to_string(id); };
  TempFolder outside;
  PutFile(outside / "kept.txt", "not ours to remove");
  const std::string gone = area(GonePid()), goneLink = area(GonePid()), goneForeign = area(GonePid());
  PutFile(gone + "/site.odg0/Pictures/a.png", "left by a killed run");
  ASSERT_EQ(::symlink(outside.path().c_str(), goneLink.c_str()), 0);
  PutFile(goneForeign + "/x", "another user's");
  // Whether the change of owner succeeds decides what is expected below. If it fails, the folder
  // still belongs to this user and is just another stale one.
  const bool foreign = ::chown(goneForeign.c_str(), 65534, 65534) == 0;  // needs root
  PutFile(area(::getpid()) + "/x", "a live run's");
  PutFile(folder + "/" + kCliWorkAreaPrefix + "12ab/x", "not a process id");

  // The plain stale folder always counts. The third one adds to it only while it is still ours, so
  // the count is 1 after a successful chown and 2 otherwise; the link is never counted.
  EXPECT_EQ(RemoveStaleCliWorkAreas(), foreign ? 1 : 2);
  EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
  EXPECT_TRUE(fs::is_symlink(goneLink));
  EXPECT_EQ(ReadFileBytes(outside / "kept.txt"), "not ours to remove");
  EXPECT_EQ(fs::exists(goneForeign + "/x"), foreign);
  EXPECT_TRUE(fs::exists(area(::getpid()) + "/x"));
  EXPECT_TRUE(fs::exists(folder + "/" + kCliWorkAreaPrefix + "12ab/x"));
  // What the removal rightly left alone is cleared here, as it lies in the private folder that
  // other tests use too. remove_all deletes a link without following it, so the outside folder
  // stays.
  for (const auto& path : {goneLink, goneForeign, area(::getpid()), folder + "/" + kCliWorkAreaPrefix + "12ab"})
    fs::remove_all(path);
}

TEST(WorkArea, CarvedDocumentsOfAGoneProcessGoAndTheCommandLinesAreNotTheDesktopPrograms) {
  const std::string folder = *PrivateFolder();
  // Both folders carry the same dead process id, so only the prefix can tell them apart. Each call
  // must remove one folder and leave the other prefix's alone.
  const pid_t gone = GonePid();
  const std::string desktop = folder + "/" + kCarveFolderPrefix + std::to_string(gone);
  const std::string cli = folder + "/" + kCliCarveFolderPrefix + std::to_string(gone);
  PutFile(desktop + "/1/4096_drawing.odg", "carved");
  PutFile(cli + "/4096_drawing.odg", "carved");
  EXPECT_EQ(RemoveStaleFolders(kCarveFolderPrefix), 1);
  EXPECT_FALSE(fs::exists(desktop));
  EXPECT_TRUE(fs::exists(cli + "/4096_drawing.odg"));
  EXPECT_EQ(RemoveStaleFolders(kCliCarveFolderPrefix), 1);
  EXPECT_FALSE(fs::exists(cli));
}

}  // namespace
