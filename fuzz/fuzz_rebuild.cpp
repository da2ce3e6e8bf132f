// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes salvaged as in fuzz_salvage, then the salvaged folder
// rebuilt into an archive that is scanned again.
#include "fuzz/fuzz_paths.h"
#include "fuzz/sandbox_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = tessary::fuzz::FreshSandboxRoot("rebuild");
  tessary::fuzz::ReportAndAbort(tessary::fuzz::SalvageAndRebuildBytes(data, size, root));
  return 0;
}
