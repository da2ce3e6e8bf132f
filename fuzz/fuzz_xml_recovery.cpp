// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as a decoded XML part, in memory: the plausibility check
// must judge them the same whether fed at once or resumed from a copy taken
// part-way (the mending relies on that), and the mending of a cut part must
// cope with them. Read again with unknown stretches chosen by the first bytes,
// the recovery past the damage must give well-formed XML that shows none of
// the unknown bytes (they are zero, which no well-formed XML holds), with a
// rebuilt root start tag or without.
#include <algorithm>
#include <string_view>

#include "salvage/xml/xml_head.h"
#include "salvage/xml/xml_past_damage.h"
#include "salvage/xml/xml_plausibility.h"
#include "salvage/xml/xml_repair.h"

namespace {

constexpr std::size_t kGapBytes = 8;  // four stretches, each a place and a length

tessary::GappedBytes WithGaps(const uint8_t* data, size_t size) {
  tessary::GappedBytes part{std::string(reinterpret_cast<const char*>(data) + kGapBytes, size - kGapBytes), {}};
  const std::size_t length = part.bytes.size();
  std::vector<tessary::ByteRange> gaps;
  for (std::size_t i = 0; i < kGapBytes && length; i += 2) {
    const std::size_t begin = data[i] * length / 256;
    gaps.push_back({begin, std::min(length, begin + 1 + data[i + 1] % 64)});
  }
  std::sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
  for (const auto& gap : gaps) {
    if (!part.unknown.empty() && gap.begin <= part.unknown.back().end)
      part.unknown.back().end = std::max(part.unknown.back().end, gap.end);
    else
      part.unknown.push_back(gap);
  }
  for (const auto& gap : part.unknown)
    std::fill(part.bytes.begin() + static_cast<std::ptrdiff_t>(gap.begin),
              part.bytes.begin() + static_cast<std::ptrdiff_t>(gap.end), '\0');
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessary::XmlPlausibility whole;
  const std::size_t plausible = whole.Feed(data, size);
  const std::size_t split = size ? data[0] % (size + 1) : 0;
  tessary::XmlPlausibility head;
  std::size_t resumed = head.Feed(data, split);
  if (resumed == split) {
    tessary::XmlPlausibility copy = head;
    resumed += copy.Feed(data + split, size - split);
    if (copy.openElements() != whole.openElements()) __builtin_trap();
  }
  if (resumed != plausible) __builtin_trap();
  (void)tessary::CloseCutXml(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size <= kGapBytes) return 0;
  const tessary::GappedBytes part = WithGaps(data, size);
  if (part.unknown.empty()) return 0;
  // Half the time as content.xml, whose root start tag is rebuilt where the damage took it.
  const auto recovered = tessary::RecoverXmlPastDamage(part, data[1] & 1 ? "content.xml" : "");
  if (recovered && (recovered->find('\0') != std::string::npos || !tessary::ReadXmlHead(*recovered).wellFormed))
    __builtin_trap();
  return 0;
}
