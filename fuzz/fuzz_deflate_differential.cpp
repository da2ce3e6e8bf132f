// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as a raw Deflate stream, decoded by our decoder and by
// zlib's inflate: both must take or refuse it alike and give the same bytes.
#include "fuzz/deflate_agreement.h"
#include "fuzz/sandbox_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessary::fuzz::ReportAndAbort(tessary::fuzz::DeflateDisagreements(data, size));
  return 0;
}
