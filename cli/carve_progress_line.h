// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "jobs/carve_run.h"

namespace tessary {

// "read 1.2 GiB of 4.0 GiB, 12 documents found, 0:35 left", redrawn in place
// on a terminal at most a few times a second; nothing when `to` is no terminal.
class CarveProgressLine {
 public:
  explicit CarveProgressLine(FILE* to);
  void Show(const CarveProgress& progress);
  void Clear();

  static std::string Text(const CarveProgress& progress, std::chrono::steady_clock::duration elapsed);

 private:
  FILE* to_;
  bool terminal_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, lastDrawn_;
};

}  // namespace tessary
