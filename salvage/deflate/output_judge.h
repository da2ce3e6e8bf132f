// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tessary {

// Tells good output from damaged output while a member is mended or decoded
// past its damage. The Deflate code knows nothing of what a member holds:
// whoever knows (the XML code, for an XML part) gives it a judge. A judge
// is fed decoded bytes in order and keeps what it has seen, so a copy
// taken at a restart point lets a trial decode be judged from there.
class OutputJudge {
 public:
  virtual ~OutputJudge() = default;

  // Reads `size` more decoded bytes; returns how many of them are plausible
  // (all of them, unless the output broke).
  virtual std::size_t Feed(const std::uint8_t* data, std::size_t size) = 0;

  // A judge that goes on from where this one is.
  virtual std::unique_ptr<OutputJudge> Clone() const = 0;

  // A fresh judge for output that starts anywhere inside the member, even
  // in the middle of a token, with nothing of what came before it known.
  virtual std::unique_ptr<OutputJudge> Fragment() const = 0;

  // How long a beginning of `head`, the member's output from its start, a
  // strict reader of the content accepts; all of it when it finds no fault.
  virtual std::size_t StrictReach(std::span<const std::uint8_t> head) const = 0;
};

}  // namespace tessary
