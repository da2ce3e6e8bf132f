// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "salvage/file_salvage.h"

namespace tessary {

// What a repaired file came back as.
enum class FileOutcome {
  Whole,         // every member found was recovered whole and checked
  InPart,        // something was lost, cut, mended or stood in for
  NothingFound,  // no member of a drawing could be recovered at all
};

FileOutcome JudgeSalvage(const SalvageReport& report);

// What an in-part file lost, for its log line: "lost: Pictures/a.png; cut:
// content.xml; content.xml replaced by an empty page". Member names use "/".
std::string LossText(const SalvageReport& report);

// "manifest written anew", "Pictures/a.png stood in by a blank picture",
// "page layout rebuilt as 59.4cm x 42cm", "style P1 stood in by an empty one".
std::string PackageFixText(const std::string& fix);

// A member path as a ZIP names it, with "/" between its folders.
std::string SlashedName(std::string memberPath);

}  // namespace tessary
