// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/member_restoration.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/little_endian.h"
#include "platform/posix_io.h"
#include "salvage/member_extraction.h"
#include "salvage/transfer/lost_cr_search.h"
#include "salvage/transfer/stretch_search.h"
#include "salvage/xml/xml_output_judge.h"
#include "salvage/zip/zip_format.h"

namespace tessary {
namespace {

// Trials (each about one decode of the member) a member may spend: well
// within a thousand plain inflates, as the Deflate mending is.
constexpr std::uint64_t kTrials = 200;
// A stretch longer than this is no sector or cluster put in.
constexpr std::uint64_t kMostInserted = 1 << 20;

std::vector<std::uint32_t> WitnessedCrcs(const EntryRecord& record) {
  std::vector<std::uint32_t> crcs;
  if (record.crcKnown) crcs.push_back(record.crc32);
  if (record.otherCrc) crcs.push_back(*record.otherCrc);
  return crcs;
}

std::set<std::uint32_t> WitnessedDataSizes(const EntryRecord& record) {
  std::set<std::uint32_t> sizes;
  for (const Witness& witness : record.witnesses)
    if (witness.kind != WitnessKind::UnicodePath && witness.compressedSize != 0) sizes.insert(witness.compressedSize);
  return sizes;
}

std::vector<std::uint8_t> ReadRegion(int fd, std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(to - from));
  const long long got = ReadAt(fd, data.data(), data.size(), from);
  data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return data;
}

}  // namespace

std::uint64_t DataEndBefore(const EntryRecord& record, int damagedFd, std::uint64_t limit) {
  const bool described = std::any_of(record.witnesses.begin(), record.witnesses.end(),
                                     [](const Witness& w) { return w.kind == WitnessKind::Descriptor; });
  const std::size_t fields = zip::descriptor::kFieldsSize, signature = zip::kDescriptorSignature.size();
  if (described || !(record.flags & zip::kFlagDescriptor) || limit < record.dataOffset + fields + signature)
    return limit;
  std::uint8_t tail[16];
  if (ReadAt(damagedFd, tail, sizeof tail, limit - sizeof tail) != static_cast<long long>(sizeof tail)) return limit;
  if (std::memcmp(tail, zip::kDescriptorSignature.data(), signature) == 0) return limit - fields - signature;
  return CrcWitnessed(record, LittleEndian32(tail + signature)) ? limit - fields : limit;
}

EntryRecord WithLostStretch(const EntryRecord& record, const DataSurroundings& around) {
  if (around.limit <= record.dataOffset) return record;
  const std::uint64_t found = around.limit - record.dataOffset;
  if (record.compressedSize > found) return record;
  const Witness* longest = nullptr;
  for (const Witness& witness : record.witnesses)
    if (witness.kind != WitnessKind::UnicodePath && witness.compressedSize > found &&
        (!longest || witness.compressedSize > longest->compressedSize))
      longest = &witness;
  if (!longest) return record;
  EntryRecord longer = record;
  longer.compressedSize = longest->compressedSize;
  longer.uncompressedSize = longest->uncompressedSize;
  return longer;
}

std::optional<RestoredMember> RestoreMember(const EntryRecord& record, int damagedFd, const DataSurroundings& around,
                                            bool xmlPart, const std::atomic<int>* runningFlag) {
  const bool deflated = record.method == zip::kDeflated;
  if (!record.dataFound || record.encrypted || (!deflated && record.method != zip::kStored)) return std::nullopt;
  const std::vector<std::uint32_t> crcs = WitnessedCrcs(record);
  const std::set<std::uint32_t> sizes = WitnessedDataSizes(record);
  if (crcs.empty() || sizes.empty() || around.limit <= record.dataOffset) return std::nullopt;
  const std::uint64_t most = *sizes.rbegin() + kMostInserted;
  const std::vector<std::uint8_t> data =
      ReadRegion(damagedFd, record.dataOffset, std::min(around.limit, record.dataOffset + most));
  const XmlOutputJudge xml;
  DataCheck check(deflated, crcs, xmlPart ? &xml : nullptr, runningFlag, kTrials);
  for (std::uint32_t size : sizes) {
    std::optional<RestoredData> restored;
    if (data.size() > size) restored = RemoveInsertedStretch(data, data.size() - size, record.dataOffset, check);
    else if (data.size() < size && around.crsMayBeLost) restored = RestoreLostCrs(data, size - data.size(), check);
    if (restored) return RestoredMember{check.Output(restored->data), restored->how};
  }
  return std::nullopt;
}

}  // namespace tessary
