// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/salvage_map.h"

#include <algorithm>

namespace tessary {
namespace {

// Turns a salvage report into a map of the damaged file's bytes. Members are walked in
// header-offset order with a cursor at the end of what is already mapped. The gap before a member
// and then the member's own range go through one helper, which drops empty stretches and merges
// equal neighbours, so the result covers 0 to the file size without holes or overlaps.
StretchKind KindOf(ExtractOutcome outcome) {
  switch (outcome) {
    case ExtractOutcome::Whole: return StretchKind::Whole;
    case ExtractOutcome::Partial: return StretchKind::InPart;
    case ExtractOutcome::Lost: break;
  }
  return StretchKind::Damaged;
}

void Put(std::vector<MapStretch>& map, std::uint64_t from, std::uint64_t to, StretchKind kind) {
  if (to <= from) return;
  if (!map.empty() && map.back().kind == kind && map.back().to == from) {
    map.back().to = to;
    return;
  }
  map.push_back({from, to, kind});
}

}  // namespace

std::vector<MapStretch> SalvageMap(const SalvageReport& report) {
  std::vector<MemberReport> members = report.members;
  std::stable_sort(members.begin(), members.end(),
                   [](const MemberReport& a, const MemberReport& b) { return a.headerOffset < b.headerOffset; });
  const std::uint64_t size = report.fileSize;
  std::vector<MapStretch> map;
  std::uint64_t at = 0;
  bool afterDamage = false;  // the gap after a member not recovered whole is its unreadable rest
  for (const auto& member : members) {
    if (member.dataEnd == 0) continue;  // a picture the drawing names but the scan never found
    // Clamping to the cursor and the file size keeps overlapping or overlong members from mapping
    // a byte twice: with 50 bytes mapped, a member from 40 to 70 adds only 50 to 70.
    const std::uint64_t from = std::min(std::max(member.headerOffset, at), size);
    const std::uint64_t to = std::min(std::max(member.dataEnd, from), size);
    Put(map, at, from, afterDamage ? StretchKind::Damaged : StretchKind::Outside);
    Put(map, from, to, KindOf(member.outcome));
    afterDamage = member.outcome != ExtractOutcome::Whole;
    at = std::max(at, to);
  }
  Put(map, at, size, afterDamage ? StretchKind::Damaged : StretchKind::Outside);
  return map;
}

std::vector<std::uint64_t> StretchTotals(const std::vector<MapStretch>& map) {
  std::vector<std::uint64_t> totals(4, 0);
  for (const auto& stretch : map) totals[static_cast<std::size_t>(stretch.kind)] += stretch.to - stretch.from;
  return totals;
}

}  // namespace tessary
