// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_output_judge.h"

#include <algorithm>
#include <string_view>

#include "salvage/xml/xml_head.h"

namespace tessary {

// Feed carries plausibility state from call to call, while StrictReach parses its head afresh and
// leaves that state alone.
std::size_t XmlOutputJudge::Feed(const std::uint8_t* data, std::size_t size) {
  if (!beforeFirstTag_) return plausibility_.Feed(data, size);
  const std::uint8_t* tag = std::find(data, data + size, '<');
  const auto skipped = static_cast<std::size_t>(tag - data);
  // With no '<' yet, the bytes count as accepted and the search goes on in the next call. For
  // `b="1"><p>`, 6 bytes are skipped and judging starts at `<p>`.
  if (skipped == size) return size;
  beforeFirstTag_ = false;
  return skipped + plausibility_.Feed(tag, size - skipped);
}

std::unique_ptr<OutputJudge> XmlOutputJudge::Clone() const { return std::make_unique<XmlOutputJudge>(*this); }

std::unique_ptr<OutputJudge> XmlOutputJudge::Fragment() const {
  auto fragment = std::make_unique<XmlOutputJudge>();
  fragment->plausibility_ = XmlPlausibility{XmlPlausibility::Fragment{}};
  fragment->beforeFirstTag_ = true;
  return fragment;
}

std::size_t XmlOutputJudge::StrictReach(std::span<const std::uint8_t> head) const {
  const XmlHead parsed = ReadXmlHead(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
  // A head that is merely cut short, such as `<a><b`, has no fault and reaches its full 5 bytes.
  return parsed.wellFormed ? head.size() : std::min(head.size(), parsed.failedAt);
}

}  // namespace tessary
