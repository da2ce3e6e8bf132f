// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/member_verdict.h"

#include <algorithm>

namespace tessary {

// Grades a member as lost, partial or whole from what was committed: JudgeMember asks the
// witnesses about an empty member and the CRC-32 about any other, and AfterRewrite can lower the
// grade.
bool WitnessesSayEmpty(const EntryRecord& record) {
  return std::all_of(record.witnesses.begin(), record.witnesses.end(), [](const Witness& witness) {
    // A UnicodePath witness passes whatever its size and CRC-32.
    return witness.kind == WitnessKind::UnicodePath || (witness.uncompressedSize == 0 && witness.crc32 == 0);
  });
}

ExtractOutcome JudgeMember(const EntryRecord& record, const MemberEvidence& evidence) {
  if (!evidence.committed) return ExtractOutcome::Lost;
  if (evidence.writtenSize == 0) return WitnessesSayEmpty(record) ? ExtractOutcome::Whole : ExtractOutcome::Partial;
  return CrcWitnessed(record, evidence.writtenCrc) ? ExtractOutcome::Whole : ExtractOutcome::Partial;
}

ExtractOutcome AfterRewrite(ExtractOutcome verdict) {
  return verdict == ExtractOutcome::Lost ? verdict : ExtractOutcome::Partial;
}

}  // namespace tessary
