// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as a damaged Deflate stream, mended in memory; the first
// bytes choose the member's size and CRC-32 and how output is judged.
#include <cstring>

#include "salvage/deflate/deflate_mend.h"
#include "salvage/xml/xml_output_judge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  std::uint32_t crc = 0;
  std::memcpy(&crc, data, 4);
  const std::uint32_t memberSize = 1 + (crc & 0xFFFF);
  const tessary::XmlOutputJudge xml;
  const auto mend = tessary::MendDeflate({data + 5, size - 5}, memberSize, crc, (data[4] & 1) ? &xml : nullptr, nullptr,
                                         tessary::MendingBudget(memberSize) / 16);
  if (mend.data.size() > memberSize) __builtin_trap();
  return 0;
}
