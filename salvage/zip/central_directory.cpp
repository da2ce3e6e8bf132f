#include "salvage/zip/central_directory.h"

#include "salvage/zip/zip_format.h"

namespace tessary {

bool DirectoryRecord::IsFolder() const {
  if (!name.empty() && name.back() == '/') return true;
  const std::uint8_t host = static_cast<std::uint8_t>(versionMadeBy >> 8);
  const bool dosAttributes = host == zip::kHostDos || host == zip::kHostNtfs || host == zip::kHostVfat;
  return dosAttributes && (externalAttributes & zip::kDosFolderAttribute) && uncompressedSize == 0;
}

std::vector<DirectoryRecord> ReadDirectoryRecords(FileReader& reader, const std::vector<std::uint64_t>& offsets) {
  namespace field = zip::directory;
  std::vector<DirectoryRecord> records;
  for (const std::uint64_t offset : offsets) {
    unsigned char h[field::kFixedSize];
    if (reader.Read(offset, h, sizeof h) != sizeof h) break;
    DirectoryRecord record;
    record.recordOffset = offset;
    record.versionMadeBy = zip::Le16(h + field::kVersionMadeBy);
    record.flags = zip::Le16(h + field::kFlags);
    record.method = zip::Le16(h + field::kMethod);
    record.crc32 = zip::Le32(h + field::kCrc32);
    record.compressedSize = zip::Le32(h + field::kCompressedSize);
    record.uncompressedSize = zip::Le32(h + field::kUncompressedSize);
    const std::uint16_t nameLength = zip::Le16(h + field::kNameLength);
    record.extraLength = zip::Le16(h + field::kExtraLength);
    record.externalAttributes = zip::Le32(h + field::kExternalAttributes);
    record.headerOffset = zip::Le32(h + field::kLocalHeaderOffset);
    record.name.resize(nameLength);
    if (nameLength == 0 || reader.Read(offset + field::kFixedSize, record.name.data(), nameLength) != nameLength) continue;
    record.extra.resize(record.extraLength);
    record.extra.resize(reader.Read(offset + field::kFixedSize + nameLength, record.extra.data(), record.extraLength));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace tessary
