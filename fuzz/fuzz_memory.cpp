// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes salvaged into memory, rebuilt into an archive in memory and
// scanned again: the engine's paths without the file system's cost.
#include "fuzz/fuzz_paths.h"
#include "fuzz/sandbox_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessary::fuzz::ReportAndAbort(tessary::fuzz::SalvageAndRebuildInMemory(data, size));
  return 0;
}
