// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "salvage/deflate/output_judge.h"
#include "salvage/xml/xml_plausibility.h"

namespace tessary {

// Judges an XML part's decoded bytes for the Deflate mending: byte by byte
// with XmlPlausibility, and strictly with the XML parser.
class XmlOutputJudge final : public OutputJudge {
 public:
  XmlOutputJudge() = default;

  std::size_t Feed(const std::uint8_t* data, std::size_t size) override;
  std::unique_ptr<OutputJudge> Clone() const override;
  std::unique_ptr<OutputJudge> Fragment() const override;
  std::size_t StrictReach(std::span<const std::uint8_t> head) const override;

 private:
  XmlPlausibility plausibility_;
  // A fragment may start inside a tag, which cannot be judged; it is read
  // from its first tag on.
  bool beforeFirstTag_ = false;
};

}  // namespace tessary
