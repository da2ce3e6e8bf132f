// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "salvage/zip/entry_record.h"

namespace tessary {

// How a damaged Deflate member was mended, for the report.
struct MendNote {
  std::size_t bitsCorrected = 0;  // compressed bits changed back
  bool whole = false;             // then byte-identical to the original
  bool realigned = false;         // decoded past the damage, which left bytes unknown
  std::size_t unknownBytes = 0;   // of the decoded member, when realigned
  std::size_t textApart = 0;      // pieces of text past the damage kept at the end, their place lost
};

struct MendedMember {
  std::vector<std::uint8_t> data;
  MendNote note;
};

// Work mending may spend in one file beyond each member's own share. A small
// member inflates in microseconds and its share alone is too little to try
// the bits before even one fault (the default is about a third of a second
// here); being shared per file, many damaged members cannot make one slow.
// Without `membersShare` the allowance is all mending may spend in the file.
struct MendingAllowance {
  static constexpr std::uint64_t kPerFile = 96'000'000;
  std::uint64_t left = kPerFile;
  bool membersShare = true;
};

// A deflated member with a known CRC-32 that failed it or whose stream broke:
// tries to mend its data read from `damagedFd`, which ends at `dataLimit`
// at the latest (where the next record begins). Data that ends at a record
// sooner than its size says lost a stretch: an XML part is then decoded
// past the gap. Whole when byte-identical;
// an XML part that was only carried further, or decoded past its damage, is
// given back in part, for the XML mending to finish. Nullopt when nothing
// better than plain decoding came of it.
std::optional<MendedMember> MendMember(const EntryRecord& record, int damagedFd, bool xmlPart,
                                       const std::atomic<int>* runningFlag, MendingAllowance& allowance,
                                       std::uint64_t dataLimit = UINT64_MAX);

// How much of a deflated member's output comes from before the first wiped
// stretch of its data. A wipe decodes as one symbol repeated, often into
// plausible copies of earlier text, which are not the member's: nothing from
// there on may be kept as data. Nullopt when the data holds no wipe.
std::optional<std::size_t> OutputBeforeWipe(const EntryRecord& record, int damagedFd);

// "3 bits corrected, recovered whole", "realigned, 4096 bytes unknown",
// "realigned, 4096 bytes unknown, 12 pieces of text kept apart at the end"
std::string MendNoteText(const MendNote& note);

}  // namespace tessary
