// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessary {

// A tool's listing of a large disk stays well below this; past it the
// output is cut so that a runaway program cannot exhaust memory.
inline constexpr std::size_t kMaxProgramOutput = std::size_t{64} << 20;

struct ProgramRun {
  bool started = false;    // false when the program was not found or could not start
  int exitStatus = -1;     // its exit code; -1 when a signal ended it
  std::string output;      // its standard output, up to the cap
  bool outputCut = false;  // the cap was reached; the program was then left to a broken pipe
};

// Runs argv[0], looked up on PATH unless it holds a '/', with the arguments
// as given (no shell), standard input from /dev/null and standard error
// discarded, and waits for it to end.
ProgramRun RunProgram(const std::vector<std::string>& argv, std::size_t maxOutput = kMaxProgramOutput);

}  // namespace tessary
