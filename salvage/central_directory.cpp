/*
 * Scans a whole file for the signature that opens a ZIP central directory entry, without
 * consulting the archive's end record. A hit's fixed part is unpacked from little-endian fields,
 * and its name read from the bytes that follow. Clearing the running flag ends the scan with the
 * records gathered so far.
 */
#include "salvage/central_directory.h"

#include <string_view>

namespace tessary {
namespace {

constexpr std::string_view kDirectoryHeader("PK\x01\x02", 4);
constexpr std::uint64_t kFixedRecordSize = 46;

}  // namespace

std::vector<DirectoryRecord> FindDirectoryRecords(FileReader& reader, const std::atomic<int>& runningFlag) {
  std::vector<DirectoryRecord> records;
  std::uint64_t from = 0;
  while (runningFlag.load() != 0) {
    auto at = reader.Find(kDirectoryHeader, from, reader.length());
    if (!at) break;
    // One byte past the hit, not past the record: a chance signature with a false name length then
    // cannot hide a real record.
    from = *at + 1;
    unsigned char h[kFixedRecordSize];
    if (reader.Read(*at, h, sizeof h) != sizeof h) break;
    auto u16 = [&](int i) { return static_cast<std::uint16_t>(h[i] | (h[i + 1] << 8)); };
    auto u32 = [&](int i) { return static_cast<std::uint32_t>(u16(i)) | (static_cast<std::uint32_t>(u16(i + 2)) << 16); };
    DirectoryRecord record;
    record.recordOffset = *at;
    record.flags = u16(8);
    record.method = u16(10);
    record.dosTime = u16(12);
    record.dosDate = u16(14);
    record.crc32 = u32(16);
    record.compressedSize = u32(20);
    record.uncompressedSize = u32(24);
    const std::uint16_t nameLength = u16(28);
    record.extraLength = u16(30);
    record.headerOffset = u32(42);
    record.name.resize(nameLength);
    if (nameLength == 0 || reader.Read(*at + kFixedRecordSize, record.name.data(), nameLength) != nameLength) continue;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace tessary
