// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "salvage/deflate/gapped_bytes.h"

namespace tessary {

// One step at the outermost level of a stretch of XML cut out of the middle
// of a document: a whole element, or the end tag of an element begun before
// the stretch.
struct XmlTailStep {
  enum class Kind { Element, Close };
  Kind kind = Kind::Element;
  ByteRange range;   // the element's or the end tag's bytes within the stretch
  std::string name;  // the element the end tag closes
};

// An element begun in the stretch that runs on past its end.
struct XmlRunningOn {
  std::string name;
  std::size_t begin = 0;    // where its start tag begins
  bool wholeChild = false;  // a whole element lies within it in the stretch
};

struct XmlTail {
  std::vector<XmlTailStep> steps;
  std::vector<XmlRunningOn> runningOn;  // outermost first
  std::size_t markupEnd = 0;            // where the stretch's last whole piece of markup ends
};

// Reads the tags of `stretch` alone, matching start and end tags by name. It
// does not judge the content: an element it reports may still be malformed.
XmlTail ReadXmlTail(std::string_view stretch);

}  // namespace tessary
