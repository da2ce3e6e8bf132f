#include "salvage/member_mending.h"

#include "salvage/deflate_mend.h"
#include "salvage/posix_io.h"

namespace tessary {

std::optional<MendedMember> MendMember(const EntryRecord& record, int damagedFd, bool xmlPart,
                                       const std::atomic<int>* runningFlag) {
  // Only a CRC-32 can tell a mended member from one that merely looks right.
  if (!record.crcKnown || record.method != 8 || record.uncompressedSize == 0 || record.compressedSize == 0)
    return std::nullopt;
  std::vector<std::uint8_t> compressed(record.compressedSize);
  const long long got = ReadAt(damagedFd, compressed.data(), compressed.size(), record.dataOffset);
  // Data cut off by the end of the file lacks bytes, not bits: nothing to correct.
  if (got < static_cast<long long>(compressed.size())) return std::nullopt;
  DeflateMend mend = MendDeflate(compressed, record.uncompressedSize, record.crc32,
                                 xmlPart ? ContentCheck::Xml : ContentCheck::Stream, runningFlag,
                                 MendingBudget(record.uncompressedSize));
  if (mend.flippedBits.empty() || (!mend.whole && !xmlPart)) return std::nullopt;
  MendedMember member;
  member.data = std::move(mend.data);
  member.outcome = mend.whole ? ExtractOutcome::Whole : ExtractOutcome::Partial;
  member.note = {mend.flippedBits.size(), mend.whole};
  return member;
}

std::string MendNoteText(const MendNote& note) {
  std::string text = std::to_string(note.bitsCorrected) + (note.bitsCorrected == 1 ? " bit" : " bits") + " corrected";
  return text + (note.whole ? ", recovered whole" : ", recovered in part");
}

}  // namespace tessary
