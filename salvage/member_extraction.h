#pragma once

#include <string>

#include "salvage/zip/entry_record.h"
#include "salvage/member_sink.h"

namespace tessary {

enum class ExtractOutcome {
  Whole,    // written, and its CRC-32 (where known) matches
  Partial,  // written, but cut short or failing its CRC-32
  Lost,     // nothing written
};

// What to do with a member whose Deflate data fails part-way.
enum class PartialData { Drop, Keep };

// Copies (stored) or decodes (deflated) one member of the damaged file open
// at `damagedFd` into `out`, which the caller commits unless the outcome is
// Lost.
ExtractOutcome ExtractMember(const EntryRecord& record, int damagedFd, MemberWriter& out,
                             PartialData partial = PartialData::Drop);

// The same into a file of its own at `outputPath`, which is replaced only
// when something is written.
ExtractOutcome ExtractMember(const EntryRecord& record, const std::string& damagedPath,
                             const std::string& outputPath, PartialData partial = PartialData::Drop);

}  // namespace tessary
