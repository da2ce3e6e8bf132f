// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "salvage/deflate/deflate_decoder.h"
#include "salvage/deflate/output_judge.h"

namespace tessary {

struct DeflateMend {
  std::vector<std::uint8_t> data;         // the decoded member, as far as it could be mended
  bool whole = false;                     // size and CRC-32 match: byte-identical to the original
  std::vector<std::uint64_t> flippedBits;  // compressed bit positions changed, in the order found
  bool stopped = false;                   // Stop was pressed, or the work bound was reached
  bool plausibleToEnd = false;            // `data` is the whole stream's output, plausible throughout
  std::uint64_t workSpent = 0;            // in the units of MendingBudget
};

// Tries to mend a raw Deflate stream that fails its CRC-32 or breaks, by
// changing single bits before the point where its output stops being
// plausible: by `judge`, fresh at the member's start, or with no judge by the
// stream alone staying valid. `runningFlag` (nonzero while running) is
// polled so Stop interrupts it, and it gives up once its decodes have spent
// `workBudget` (see MendingBudget).
// The search follows R. Brown, "Reconstructing corrupt DEFLATEd files"
// (DFRWS 2011): flip bits near the first fault, decode again from a saved
// point, keep the change that carries the output furthest.
DeflateMend MendDeflate(std::span<const std::uint8_t> compressed, std::uint32_t size, std::uint32_t crc32,
                        const OutputJudge* judge, const std::atomic<int>* runningFlag, std::uint64_t workBudget);

// The work mending a member of `size` bytes may spend, counted in bytes the
// trial decodes produce. Counting work rather than measuring time gives the
// same result on a busy or instrumented machine as on an idle one; the
// factor is set so that mending stays well within a thousand times the time
// of plainly inflating the member (bench/mend_bench measures it).
std::uint64_t MendingBudget(std::uint32_t size);

// Each trial decode also costs its set-up (restoring the window, copying the
// judge), whatever it then decodes; in the units of MendingBudget.
constexpr std::uint64_t kWorkPerTrial = 256;

// The work of one trial decode from `from` to `to`: its set-up, and the
// bytes it wrote or read, whichever is more, so that a stream which reads
// much and writes little (empty blocks, code tables) is counted too.
inline std::uint64_t TrialWork(const DecodePoint& from, const DecodePoint& to) {
  const std::uint64_t wrote = to.out > from.out ? to.out - from.out : 0;
  const std::uint64_t read = to.bit > from.bit ? (to.bit - from.bit) / 8 : 0;
  return kWorkPerTrial + std::max(wrote, read);
}

}  // namespace tessary
