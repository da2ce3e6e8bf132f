// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "salvage/file_salvage.h"

namespace tessary {

// What a stretch of the damaged file's bytes became.
enum class StretchKind {
  Whole,    // part of a member recovered whole
  InPart,   // part of a member recovered in part
  Damaged,  // part of a member that was lost, or the unreadable rest after a cut member
  Outside,  // not part of any member found (the directory, damage before the first member)
};

struct MapStretch {
  std::uint64_t from = 0, to = 0;  // byte offsets, to exclusive
  StretchKind kind = StretchKind::Outside;
};

// The file's bytes from 0 to its size, cut into stretches by what each became,
// in file order, neighbours of one kind merged.
std::vector<MapStretch> SalvageMap(const SalvageReport& report);

// The number of bytes of each kind, indexed by StretchKind.
std::vector<std::uint64_t> StretchTotals(const std::vector<MapStretch>& map);

}  // namespace tessary
