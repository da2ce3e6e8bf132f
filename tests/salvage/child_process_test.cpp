// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/child_process.h"

#include <gtest/gtest.h>

using namespace tessary;

namespace {

// Runs common command-line programs through RunProgram and checks what it reports: whether the
// program started, its exit status, its output and whether that was cut. The first arguments hold
// characters a shell would expand, so getting them back unchanged shows that none was involved.
TEST(ChildProcess, CapturesOutputAndExitStatusWithoutAShell) {
  ProgramRun echo = RunProgram({"printf", "%s|%s", "a b; $(false)", "*"});
  EXPECT_TRUE(echo.started);
  EXPECT_EQ(echo.exitStatus, 0);
  EXPECT_EQ(echo.output, "a b; $(false)|*");
  EXPECT_FALSE(echo.outputCut);

  ProgramRun failing = RunProgram({"ls", "/nonexistent-tessary-folder"});
  EXPECT_TRUE(failing.started);
  EXPECT_NE(failing.exitStatus, 0);
  EXPECT_EQ(failing.output, "");  // its complaint went to standard error, which is dropped

  ProgramRun reading = RunProgram({"cat"});  // standard input is empty, so it ends at once
  EXPECT_EQ(reading.exitStatus, 0);
  EXPECT_EQ(reading.output, "");
}

TEST(ChildProcess, AnAbsentProgramIsAFailureNotACrash) {
  // A bare name, an absolute path and an empty argument list each fail to start.
  EXPECT_FALSE(RunProgram({"tessary-no-such-program"}).started);
  EXPECT_FALSE(RunProgram({"/nonexistent/tessary"}).started);
  EXPECT_FALSE(RunProgram({}).started);
}

TEST(ChildProcess, OutputPastTheCapIsCutAndTheProgramStillEnds) {
  // yes never stops by itself, so reaching the cap has to end the run.
  ProgramRun endless = RunProgram({"yes", "tessary"}, 1000);
  EXPECT_TRUE(endless.started);
  EXPECT_TRUE(endless.outputCut);
  EXPECT_EQ(endless.output.size(), 1000u);
  EXPECT_EQ(endless.output.substr(0, 16), "tessary\ntessary\n");

  // Output that just fills the cap does not count as cut.
  ProgramRun exact = RunProgram({"printf", "12345"}, 5);
  EXPECT_EQ(exact.output, "12345");
  EXPECT_FALSE(exact.outputCut);
}

}  // namespace
