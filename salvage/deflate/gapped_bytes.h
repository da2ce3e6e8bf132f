// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessary {

// A stretch of bytes, [begin, end).
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// A damaged member decoded as far as it goes, with the stretches whose bytes
// are known to be unknown: lost with the damage, or copied from what was
// lost. Those stretches hold zero bytes and are never to be shown as data.
struct GappedBytes {
  std::string bytes;
  std::vector<ByteRange> unknown;  // sorted, disjoint, not empty
};

}  // namespace tessary
