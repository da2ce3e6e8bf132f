// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "salvage/deflate/gapped_bytes.h"
#include "salvage/deflate/output_judge.h"

namespace tessary {

// The first run of zero bytes long enough to be a wiped stretch (Deflate data
// does not hold one) that starts no later than byte `last`.
std::optional<ByteRange> FirstWipedStretch(std::span<const std::uint8_t> compressed,
                                           std::size_t last = static_cast<std::size_t>(-1));

// Decodes a raw Deflate stream of a `size`-byte member past a damaged
// stretch (a wiped sector, bits flipped beyond correcting): the head up to
// where `judge` (fresh at the member's start) finds its output stops being
// plausible, then the rest of the stream
// from where decoding can be resumed after the damage, placed so that the
// member is `size` bytes long. What lies between, and whatever the rest
// copies from it, is listed as unknown and zeroed. Nullopt when no place to
// resume is found, or the stream has no damage to find. `runningFlag`
// (nonzero while running) is polled so Stop interrupts it; it gives up once
// its decodes have produced `workBudget` bytes (see MendingBudget).
// `lostBytes` of the stream are known to be missing from the damaged
// stretch (a lost sector), which may then stand for more output.
std::optional<GappedBytes> RealignDeflate(std::span<const std::uint8_t> compressed, std::uint32_t size,
                                          const OutputJudge& judge, const std::atomic<int>* runningFlag,
                                          std::uint64_t workBudget, std::uint64_t lostBytes = 0);

}  // namespace tessary
