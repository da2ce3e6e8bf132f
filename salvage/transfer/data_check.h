// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "salvage/deflate/output_judge.h"

namespace tessary {

// Checks candidate readings of one member's data: does it give bytes whose
// CRC-32 a witness recorded, and, for a Deflate stream, where does decoding
// first go wrong. Every check counts as one trial against a budget, and
// none is made once Stop is pressed or the budget is spent.
class DataCheck {
 public:
  DataCheck(bool deflated, std::vector<std::uint32_t> crcs, const OutputJudge* judge,
            const std::atomic<int>* runningFlag, std::uint64_t trials)
      : deflated_(deflated), crcs_(std::move(crcs)), judge_(judge), running_(runningFlag), trialsLeft_(trials) {}

  bool deflated() const { return deflated_; }
  const std::vector<std::uint32_t>& crcs() const { return crcs_; }

  // Whether another trial may be made (and counts it).
  bool Trial();
  bool Exhausted() const { return trialsLeft_ == 0 || (running_ && running_->load() == 0); }
  // Whether the data reads as the member; each call is a trial.
  bool Proves(std::span<const std::uint8_t> data);
  // Where a Deflate stream's output first goes wrong: where the stream
  // fails, where the judge stops finding its output plausible, or where it
  // ended short of its data. Nullopt when it reads well to its end, or
  // past output `stopAt`, or no trial is left.
  struct Fault {
    std::size_t input = 0;   // the byte of the stream
    std::size_t output = 0;  // the output byte
  };
  std::optional<Fault> FirstFault(std::span<const std::uint8_t> data, std::size_t stopAt = static_cast<std::size_t>(-1));
  // The member's bytes as `data` gives them.
  std::vector<std::uint8_t> Output(std::span<const std::uint8_t> data) const;

  bool Witnessed(std::uint32_t crc) const;

 private:
  bool deflated_;
  std::vector<std::uint32_t> crcs_;
  const OutputJudge* judge_;
  const std::atomic<int>* running_;
  std::uint64_t trialsLeft_;
};

}  // namespace tessary
