// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "salvage/member_extraction.h"
#include "salvage/zip/entry_record.h"

namespace tessary {

// Everything the salvage learnt of one member, beyond what its witnesses
// say (the record): how its data read, and what now stands under its name.
struct MemberEvidence {
  ExtractEvidence read;
  bool mended = false;            // its Deflate data was mended
  bool committed = false;         // bytes now stand under its name
  std::uint64_t writtenSize = 0;  // of the bytes as committed
  std::uint32_t writtenCrc = 0;
};

// The one place a member's verdict is made. Whole means the bytes as
// committed match a CRC-32 that a witness recorded, or the member is empty
// and every witness says so; anything else committed is in part; nothing
// committed is lost.
ExtractOutcome JudgeMember(const EntryRecord& record, const MemberEvidence& evidence);

// A member the package repair wrote anew after its salvage (a manifest
// merged with the files present) is no longer the bytes a CRC-32 proved.
ExtractOutcome AfterRewrite(ExtractOutcome verdict);

// Whether every witness of the member says it is empty.
bool WitnessesSayEmpty(const EntryRecord& record);

}  // namespace tessary
