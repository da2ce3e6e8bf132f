// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "salvage/zip/entry_record.h"

namespace tessary {

// Where a member's data may run to and what the whole file suggests was
// done to it.
struct DataSurroundings {
  std::uint64_t limit = 0;    // where the data must end: at the next record, its descriptor, or the file's end
  bool crsMayBeLost = false;  // the file may have lost the CR of its CR LF pairs
};

struct RestoredMember {
  std::vector<std::uint8_t> bytes;  // the member, proven by a witnessed CRC-32
  std::string how;                  // "a duplicated 512-byte stretch removed"
};

// Undoes what a disk or a transfer did to one member's data, where the
// data found is longer or shorter than a witness says: a stretch put in
// (a sector written twice, another file's sector) is taken out, CR bytes a
// transfer took are put back. Only a CRC-32 a witness recorded accepts the
// result. `runningFlag` (nonzero while running) is polled so Stop
// interrupts it.
std::optional<RestoredMember> RestoreMember(const EntryRecord& record, int damagedFd, const DataSurroundings& around,
                                            bool xmlPart, const std::atomic<int>* runningFlag);

// Where the data of a member written with a data descriptor ends, when the
// descriptor lies just before `limit` but the scan did not take it, the
// data before it being longer or shorter than it says: before a signed
// descriptor, or before an unsigned one that holds a witnessed CRC-32.
std::uint64_t DataEndBefore(const EntryRecord& record, int damagedFd, std::uint64_t limit);

// The record with the sizes a witness gives where the data found ends at
// the next record before that witness's compressed size: a stretch of it
// was lost, and the member is as long as the witness says, not as far as
// the data decoded.
EntryRecord WithLostStretch(const EntryRecord& record, const DataSurroundings& around);

}  // namespace tessary
