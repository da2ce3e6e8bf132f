// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes through the scan, the salvage into a file folder and the
// package completion, then the wipe.
#include "fuzz/fuzz_paths.h"
#include "fuzz/sandbox_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = tessary::fuzz::FreshSandboxRoot("salvage");
  tessary::fuzz::ReportAndAbort(tessary::fuzz::SalvageBytes(data, size, root));
  return 0;
}
