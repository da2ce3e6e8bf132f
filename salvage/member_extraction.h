#pragma once

#include <string>

#include "salvage/entry_record.h"

namespace tessary {

enum class ExtractOutcome {
  Whole,    // written, and its CRC-32 (where known) matches
  Partial,  // written, but cut short or failing its CRC-32
  Lost,     // nothing written
};

// What to do with a member whose Deflate data fails part-way.
enum class PartialData { Drop, Keep };

// Writes one member to `outputPath`: stored members are copied, deflated ones
// decoded through a scratch file. An existing file at `outputPath` is replaced
// only when something is written.
ExtractOutcome ExtractMember(const EntryRecord& record, const std::string& damagedPath,
                             const std::string& outputPath, PartialData partial = PartialData::Drop);

}  // namespace tessary
