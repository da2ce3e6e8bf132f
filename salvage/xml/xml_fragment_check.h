// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Judges pieces of XML as content of a document's root element: well-formed,
// and every prefix they use declared on the root or within the piece.
class XmlFragmentCheck {
 public:
  // `head`: a well-formed beginning of a document, the root's start tag in it.
  explicit XmlFragmentCheck(std::string_view head);

  bool Fits(std::string_view content) const;

 private:
  std::string rootStart_;
  std::string rootEnd_;
};

}  // namespace tessary
