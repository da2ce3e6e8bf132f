#include "salvage/zip/central_directory.h"

namespace tessary {
namespace {

constexpr std::uint64_t kFixedRecordSize = 46;

}  // namespace

std::vector<DirectoryRecord> ReadDirectoryRecords(FileReader& reader, const std::vector<std::uint64_t>& offsets) {
  std::vector<DirectoryRecord> records;
  for (const std::uint64_t offset : offsets) {
    unsigned char h[kFixedRecordSize];
    if (reader.Read(offset, h, sizeof h) != sizeof h) break;
    auto u16 = [&](int i) { return static_cast<std::uint16_t>(h[i] | (h[i + 1] << 8)); };
    auto u32 = [&](int i) { return static_cast<std::uint32_t>(u16(i)) | (static_cast<std::uint32_t>(u16(i + 2)) << 16); };
    DirectoryRecord record;
    record.recordOffset = offset;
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
    if (nameLength == 0 || reader.Read(offset + kFixedRecordSize, record.name.data(), nameLength) != nameLength) continue;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace tessary
