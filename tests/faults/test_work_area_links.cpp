// SPDX-License-Identifier: GPL-2.0-or-later
// A symbolic link where the work area or one of its folders should be: the
// wipe removes the link itself and never the user's files behind it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "fault_support.h"
#include "jobs/repair_run.h"
#include "jobs/work_area.h"
#include "tests/support/zip_builder.h"

namespace faults {
namespace {

using tessary::WorkAreaRoot;

// The user's own files, which the links point at.
std::string UserFiles(const Sandbox& box) {
  const std::string victim = box.Folder("home");
  box.Folder("home/drawings");
  // One file lies directly in the folder and one a level down, so a wipe that follows a link has
  // something to lose at both depths.
  WriteFileBytes(victim + "/letter.txt", "keep me");
  WriteFileBytes(victim + "/drawings/site.odg", SmallDrawing(7));
  return victim;
}

// The root path is itself the link, so a wipe that resolved it before deleting would empty the
// home folder. The target is still there afterwards, so a link left behind would still show up in
// the Exists check.
TEST(WorkAreaLinks, WipingALinkedRootRemovesOnlyTheLink) {
  Sandbox box;
  const std::string victim = UserFiles(box);
  const auto before = Snapshot(victim);
  const std::string root = WorkAreaRoot();
  ASSERT_EQ(::symlink(victim.c_str(), root.c_str()), 0);

  tessary::WipeFolder(root);

  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(Snapshot(victim), before);
}

TEST(WorkAreaLinks, WipingRemovesLinksInsideTheWorkAreaNotWhatTheyPointAt) {
  Sandbox box;
  const std::string victim = UserFiles(box);
  const auto before = Snapshot(victim);
  ASSERT_TRUE(tessary::CreateWorkAreaRoot());
  const std::string root = WorkAreaRoot();
  ASSERT_EQ(::mkdir((root + "/site.odg0").c_str(), 0700), 0);
  WriteFileBytes(root + "/site.odg0/content.xml", "<x/>");
  // Three placements are covered: a folder link inside a file folder, a link to a single file
  // beside it, and a folder link directly under the root where a file folder would be. The real
  // content.xml among them makes the wipe deal with ordinary files and links in one pass.
  ASSERT_EQ(::symlink(victim.c_str(), (root + "/site.odg0/Pictures").c_str()), 0);
  ASSERT_EQ(::symlink((victim + "/letter.txt").c_str(), (root + "/site.odg0/letter.txt").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (root + "/plan.odg1").c_str()), 0);

  tessary::WipeFolder(root);

  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(Snapshot(victim), before);
}

TEST(WorkAreaLinks, RepairRunReplacesALinkedRootAndWritesNothingBehindIt) {
  Sandbox box;
  const std::string victim = UserFiles(box);
  const auto before = Snapshot(victim);
  const std::string root = WorkAreaRoot();
  ASSERT_EQ(::symlink(victim.c_str(), root.c_str()), 0);
  const std::string drawing = box.Path("plan.odg");
  WriteFileBytes(drawing, SmallDrawing(1));
  RecordingView view({drawing});

  std::atomic<int> running{1};
  tessary::RepairRun(view, running);

  EXPECT_FALSE(IsSymlink(root));
  // A missing root would also pass the symlink check. Finding the Pictures folder shows that the
  // run really built its work folder, so the unchanged snapshot is not that of a run that did
  // nothing.
  EXPECT_TRUE(IsFolder(tessary::FileFolderPath({drawing}, 0) + "/Pictures"));
  EXPECT_EQ(Snapshot(victim), before);
}

}  // namespace
}  // namespace faults
