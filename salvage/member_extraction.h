// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "salvage/member_sink.h"
#include "salvage/zip/entry_record.h"

namespace tessary {

// What a salvaged member came back as: the one verdict every report reads
// (see JudgeMember).
enum class ExtractOutcome {
  Whole,    // its bytes match a CRC-32 a witness recorded
  Partial,  // written, but cut, mended or unproven
  Lost,     // nothing written
};

// What reading one member's data showed.
struct ExtractEvidence {
  std::uint64_t produced = 0;  // bytes handed to the writer
  std::uint32_t crc32 = 0;     // of those bytes
  bool complete = false;       // every stored byte was there, or the Deflate stream ended cleanly
  bool writeFailed = false;
};

// Copies (stored) or decodes (deflated) one member of the damaged file open
// at `damagedFd` into `out`, which the caller commits or drops. A Deflate
// stream is decoded to its end, whatever size a header claims.
ExtractEvidence ExtractMember(const EntryRecord& record, int damagedFd, MemberWriter& out);

// Whether `crc` is one a witness of the member recorded.
bool CrcWitnessed(const EntryRecord& record, std::uint32_t crc);

}  // namespace tessary
