// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "platform/file_reader.h"

namespace tessary {

// What inflating a raw Deflate stream found, starting at a member's data.
struct DeflateProbe {
  std::uint64_t consumed = 0;  // compressed bytes up to the stream's end (or the failure)
  std::uint64_t produced = 0;  // bytes decoded
  std::uint32_t crc32 = 0;     // CRC-32 of the bytes decoded
  bool ended = false;          // the final block was reached cleanly
};

// Inflates from `offset` until the stream ends, fails, or `limit` (an offset)
// is reached, keeping nothing but the counts.
DeflateProbe ProbeDeflateStream(FileReader& reader, std::uint64_t offset, std::uint64_t limit);

}  // namespace tessary
