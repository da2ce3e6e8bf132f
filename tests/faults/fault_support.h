// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the fault tests share: a folder tree per test that also holds the
// engine's temporary folder, snapshots to prove what was (not) written or
// removed, and tessary-cli run in a child process under a fault.

#include <sys/types.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/recording_view.h"

namespace faults {

// A fresh folder for one test, removed afterwards. The engine's temporary
// folder (TMPDIR) is its "tmp" sub-folder while it lives.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // Creates the folder `relative` and returns its path.
  std::string Folder(const std::string& relative) const;

 private:
  std::string root_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
};

// Every entry below `folder` by relative path: a file's bytes, "<dir>", or
// "<link> target". Links are not followed.
std::map<std::string, std::string> Snapshot(const std::string& folder);

bool IsSymlink(const std::string& path);
bool IsFolder(const std::string& path);
bool Exists(const std::string& path);

// `size` bytes that do not compress (a fixed pseudo-random sequence).
std::string NoiseBytes(std::size_t size, unsigned seed);

// A small, intact drawing; `mark` makes its content differ from others'.
std::string SmallDrawing(int mark);

// "green: <text>" and the like, as the recording view keeps log lines.
inline bool Logged(const RecordingView& view, const std::string& line) {
  return std::count(view.logLines.begin(), view.logLines.end(), line) > 0;
}

// The repair run then the save run, as the desktop program runs them.
void RepairAndSave(RecordingView& view);

struct CliResult {
  bool unavailable = false;  // the fault could not be set up here
  int exitCode = -1;         // when it exited
  int signal = 0;            // when a signal ended it
  std::string out, err;
};

// Runs tessary-cli with `args` in a child process. `prepare` runs in the
// child just before the program starts and sets up the fault; it returns
// false when the mechanism is not available here. `watch` runs in the
// parent while the child lives.
CliResult RunCli(const std::vector<std::string>& args, const std::function<bool()>& prepare = {},
                 const std::function<void(pid_t)>& watch = {});

// Makes `folder` read-only for this (child) process: a private read-only
// bind mount when running as root, whom permission bits do not stop; its
// mode bits otherwise.
bool MakeReadOnlyInChild(const std::string& folder);

}  // namespace faults
