// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/sandbox_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_paths.h"
#include "jobs/work_area.h"

namespace tessary::fuzz {
namespace {

// Gives a fuzz target a scratch folder named after it and the process id, and turns reported
// problems into an abort. The root lives in a function-local static because the exit handler
// captures nothing.
std::string& SandboxRoot() {
  static std::string root;
  return root;
}

}  // namespace

std::string FreshSandboxRoot(const std::string& target) {
  struct stat st {};
  const std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  const std::string root = base + "/tessary-fuzz-" + target + "-" + std::to_string(::getpid());
  // std::abort runs no exit handlers, so a folder may remain under a reused process id.
  WipeFolder(root);
  UseSandbox(root);
  SandboxRoot() = root;
  std::atexit([] { WipeFolder(SandboxRoot()); });
  return root;
}

void ReportAndAbort(const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  for (const auto& problem : problems) std::fprintf(stderr, "finding: %s\n", problem.c_str());
  std::abort();
}

}  // namespace tessary::fuzz
