// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as a disk image to carve; see carve_check.h for what must hold.
#include <cstdio>

#include "fuzz/carve_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = BrokenCarvePromise(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "carve: %s\n", broken.c_str());
    __builtin_trap();
  }
  return 0;
}
