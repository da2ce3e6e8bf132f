// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/member_mending.h"


#include <algorithm>
#include <span>
#include <string>

#include "salvage/deflate/deflate_decoder.h"
#include "salvage/deflate/deflate_mend.h"
#include "salvage/deflate/deflate_realign.h"
#include "platform/posix_io.h"
#include "salvage/xml/xml_head.h"
#include "salvage/xml/xml_output_judge.h"
#include "salvage/xml/xml_past_damage.h"
#include "salvage/xml/xml_repair.h"

namespace tessary {
namespace {

void ApplyFlips(std::vector<std::uint8_t>& compressed, std::span<const std::uint64_t> flips) {
  for (std::uint64_t bit : flips) compressed[bit >> 3] ^= static_cast<std::uint8_t>(1u << (bit & 7));
}

// A raw Deflate stream decoded as far as it goes, into at most `limit` bytes.
std::string DecodedAsFarAsItGoes(std::span<const std::uint8_t> compressed, std::size_t limit) {
  std::vector<std::uint8_t> out;
  DeflateDecoder decoder(compressed, out, limit);
  decoder.Run({}, limit);
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(decoder.at().out));
}

// The part as decoded with only the first `count` changes made.
std::string DecodeWithFirst(std::vector<std::uint8_t> compressed, const std::vector<std::uint64_t>& flips,
                            std::size_t count, std::uint32_t size) {
  ApplyFlips(compressed, std::span(flips).first(count));
  return DecodedAsFarAsItGoes(compressed, size);
}

// A change kept because the output went on plausibly can still break the
// part sooner, by the XML parser's stricter reading, than fewer changes do:
// of the changes in the order found, keeps the first so many that leave the
// longest well-formed beginning. None may be best.
void KeepChangesThatKeepMostXml(const std::vector<std::uint8_t>& compressed, DeflateMend& mend, std::uint32_t size,
                                const std::string& memberPath) {
  if (mend.flippedBits.empty()) return;
  std::size_t bestCount = mend.flippedBits.size();
  std::string best(mend.data.begin(), mend.data.end());
  for (std::size_t count = bestCount; count-- > 0;) {
    std::string candidate = DecodeWithFirst(compressed, mend.flippedBits, count, size);
    if (KeepsMoreXml(memberPath, candidate, best)) {
      best = std::move(candidate);
      bestCount = count;
    }
  }
  if (bestCount == mend.flippedBits.size()) return;
  mend.flippedBits.resize(bestCount);
  mend.data.assign(best.begin(), best.end());
  mend.plausibleToEnd = false;
}

// Deflate expands at most 1032 times: a larger size is a lie that would
// only make the buffers huge.
bool SizeDeflateCanReach(const EntryRecord& record) {
  return record.uncompressedSize / 1032 <= record.compressedSize + 1;
}

// The member's data as far as the file holds it, up to `limit`; a size in
// the header never makes the buffer larger than what is there.
std::vector<std::uint8_t> ReadData(const EntryRecord& record, int damagedFd, std::uint64_t limit = UINT64_MAX) {
  const std::uint64_t end = std::min(limit, FileSizeOf(damagedFd));
  if (end <= record.dataOffset) return {};
  const std::uint64_t there = end - record.dataOffset;
  std::vector<std::uint8_t> data(std::min<std::uint64_t>(record.compressedSize, there));
  const long long got = ReadAt(damagedFd, data.data(), data.size(), record.dataOffset);
  data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return data;
}

// Decodes the part past its damage, with the changes kept so far made; what
// comes of it is kept when it holds more of the part than the part cut at
// its damage does.
std::optional<MendedMember> RealignXmlPart(std::vector<std::uint8_t> compressed, const DeflateMend& mend,
                                           const EntryRecord& record, const std::atomic<int>* runningFlag,
                                           std::uint64_t workBudget) {
  const std::string_view decoded(reinterpret_cast<const char*>(mend.data.data()), mend.data.size());
  // Realigning finds no damage in a stream that decoded to its end into
  // well-formed XML: the part's whole decode need not be made again.
  if (mend.plausibleToEnd && IsWellFormedXml(decoded)) return std::nullopt;
  ApplyFlips(compressed, mend.flippedBits);
  const std::uint32_t size = record.uncompressedSize;
  const std::uint64_t lost = record.compressedSize - std::min<std::uint64_t>(record.compressedSize, compressed.size());
  std::optional<GappedBytes> gapped = RealignDeflate(compressed, size, XmlOutputJudge{}, runningFlag, workBudget, lost);
  if (!gapped) return std::nullopt;
  std::size_t textApart = 0;
  std::optional<std::string> recovered = RecoverXmlPastDamage(*gapped, record.path, &textApart);
  std::size_t unknown = 0;
  for (const ByteRange& range : gapped->unknown) unknown += range.end - range.begin;
  gapped.reset();
  const std::optional<std::size_t> cut = CloseCutXmlSize(decoded);
  if (!recovered || !HasItsOwnRoot(record.path, *recovered) || (cut && recovered->size() <= *cut)) return std::nullopt;
  MendedMember member;
  member.data.assign(recovered->begin(), recovered->end());
  member.note = {mend.flippedBits.size(), false, true, unknown, textApart};
  return member;
}

}  // namespace

std::optional<MendedMember> MendMember(const EntryRecord& record, int damagedFd, bool xmlPart,
                                       const std::atomic<int>* runningFlag, MendingAllowance& allowance,
                                       std::uint64_t dataLimit) {
  // Only a CRC-32 can tell a mended member from one that merely looks right.
  if (!record.crcKnown || record.method != 8 || record.uncompressedSize == 0 || record.compressedSize == 0)
    return std::nullopt;
  if (!SizeDeflateCanReach(record)) return std::nullopt;
  std::vector<std::uint8_t> compressed = ReadData(record, damagedFd, dataLimit);
  const bool shortOfItsSize = compressed.size() < record.compressedSize;
  // Data cut off by the end of the file lacks bytes, not bits: nothing to
  // correct, and nothing follows to decode. Data that ends at the next
  // record lost a stretch, after which the part may be decoded on.
  const bool lostStretch = shortOfItsSize && xmlPart && record.dataOffset + compressed.size() == dataLimit &&
                           dataLimit < FileSizeOf(damagedFd);
  if (shortOfItsSize && !lostStretch) return std::nullopt;
  // Neither a wiped stretch nor a lost one is a flipped bit: changing bits
  // before it would only turn real data into whatever reads on plausibly.
  DeflateMend mend;
  if (!shortOfItsSize && !FirstWipedStretch(compressed)) {
    const std::uint64_t share = allowance.membersShare ? MendingBudget(record.uncompressedSize) : 0;
    const XmlOutputJudge xml;
    mend = MendDeflate(compressed, record.uncompressedSize, record.crc32, xmlPart ? &xml : nullptr, runningFlag,
                       share + allowance.left);
    allowance.left -= std::min(allowance.left, mend.workSpent > share ? mend.workSpent - share : 0);
  }
  if (!mend.whole && xmlPart) {
    KeepChangesThatKeepMostXml(compressed, mend, record.uncompressedSize, record.path);
    // Realigning spends a share of its own, or only the allowance where members get no share.
    const std::uint64_t budget = allowance.membersShare ? MendingBudget(record.uncompressedSize) : allowance.left;
    if (auto realigned = RealignXmlPart(compressed, mend, record, runningFlag, budget)) return realigned;
  }
  if (mend.flippedBits.empty() || (!mend.whole && !xmlPart)) return std::nullopt;
  MendedMember member;
  member.data = std::move(mend.data);
  member.note = {mend.flippedBits.size(), mend.whole};
  return member;
}

std::optional<std::size_t> OutputBeforeWipe(const EntryRecord& record, int damagedFd) {
  if (record.method != 8 || record.compressedSize == 0 || !SizeDeflateCanReach(record)) return std::nullopt;
  std::vector<std::uint8_t> compressed = ReadData(record, damagedFd);
  const std::optional<ByteRange> wipe = FirstWipedStretch(compressed);
  if (!wipe) return std::nullopt;
  // Only symbols read wholly before the wipe give output, at most 1032 bytes
  // for each byte of data, whatever size the header claims.
  compressed.resize(wipe->begin);
  return DecodedAsFarAsItGoes(compressed, std::min<std::uint64_t>(record.uncompressedSize, MostDeflateOutput(compressed.size())))
      .size();
}

std::string MendNoteText(const MendNote& note) {
  std::string text = std::to_string(note.bitsCorrected) + (note.bitsCorrected == 1 ? " bit" : " bits") + " corrected";
  if (note.realigned) {
    const std::string unknown = std::to_string(note.unknownBytes) + (note.unknownBytes == 1 ? " byte" : " bytes");
    const std::string apart = note.textApart == 0 ? std::string()
                              : ", " + std::to_string(note.textApart) +
                                    (note.textApart == 1 ? " piece" : " pieces") + " of text kept apart at the end";
    return (note.bitsCorrected ? text + ", " : std::string()) + "realigned, " + unknown + " unknown" + apart;
  }
  return text + (note.whole ? ", recovered whole" : ", recovered in part");
}

}  // namespace tessary
