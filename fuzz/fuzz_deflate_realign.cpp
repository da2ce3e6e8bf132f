// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as a damaged Deflate stream, decoded past its damage in
// memory; the first two bytes choose the member's size. What comes back is
// the member's size, with its unknown stretches sorted, apart, inside it and
// zeroed.
#include <cstdint>
#include <cstring>

#include "salvage/deflate/deflate_mend.h"
#include "salvage/deflate/deflate_realign.h"
#include "salvage/xml/xml_output_judge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::uint32_t memberSize = 1 + (data[0] | (std::uint32_t{data[1]} << 8));
  const auto gapped = tessary::RealignDeflate({data + 2, size - 2}, memberSize, tessary::XmlOutputJudge{}, nullptr,
                                              tessary::MendingBudget(memberSize) / 4);
  if (!gapped) return 0;
  if (gapped->bytes.size() != memberSize || gapped->unknown.empty()) __builtin_trap();
  std::size_t previousEnd = 0;
  for (const tessary::ByteRange& range : gapped->unknown) {
    if (range.begin >= range.end || range.end > memberSize) __builtin_trap();
    if (&range != &gapped->unknown.front() && range.begin <= previousEnd) __builtin_trap();
    for (std::size_t i = range.begin; i < range.end; ++i)
      if (gapped->bytes[i] != '\0') __builtin_trap();
    previousEnd = range.end;
  }
  return 0;
}
