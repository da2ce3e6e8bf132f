// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/zip/central_directory.h"

#include "salvage/zip/zip_format.h"
#include "platform/little_endian.h"

namespace tessary {

bool DirectoryRecord::IsFolder() const {
  if (!name.empty() && name.back() == '/') return true;
  // The high byte names the host whose attribute format applies: 0x0314 gives host 3.
  const std::uint8_t host = static_cast<std::uint8_t>(versionMadeBy >> 8);
  const bool dosAttributes = host == zip::kHostDos || host == zip::kHostNtfs || host == zip::kHostVfat;
  // The size must be 0 as well, so a record that claims data stays a file even with the folder bit
  // set.
  return dosAttributes && (externalAttributes & zip::kDosFolderAttribute) && uncompressedSize == 0;
}

std::vector<DirectoryRecord> ReadDirectoryRecords(FileReader& reader, const std::vector<std::uint64_t>& offsets) {
  namespace field = zip::directory;
  std::vector<DirectoryRecord> records;
  for (const std::uint64_t offset : offsets) {
    unsigned char h[field::kFixedSize];
    // Stopping here relies on ascending offsets: once the fixed part runs past the end of the
    // file, it does so for later ones too.
    if (reader.Read(offset, h, sizeof h) != sizeof h) break;
    DirectoryRecord record;
    record.recordOffset = offset;
    record.versionMadeBy = LittleEndian16(h + field::kVersionMadeBy);
    record.flags = LittleEndian16(h + field::kFlags);
    record.method = LittleEndian16(h + field::kMethod);
    record.crc32 = LittleEndian32(h + field::kCrc32);
    record.compressedSize = LittleEndian32(h + field::kCompressedSize);
    record.uncompressedSize = LittleEndian32(h + field::kUncompressedSize);
    const std::uint16_t nameLength = LittleEndian16(h + field::kNameLength);
    record.extraLength = LittleEndian16(h + field::kExtraLength);
    record.externalAttributes = LittleEndian32(h + field::kExternalAttributes);
    record.headerOffset = LittleEndian32(h + field::kLocalHeaderOffset);
    record.name.resize(nameLength);
    // An empty or cut name drops this record alone; the loop goes on with the next.
    if (nameLength == 0 || reader.Read(offset + field::kFixedSize, record.name.data(), nameLength) != nameLength) continue;
    record.extra.resize(record.extraLength);
    // A cut extra field is kept: the buffer shrinks to the bytes read, while extraLength keeps the
    // recorded length, from which HeaderScanner works out where data starts. With 36 recorded and
    // 20 readable, extra holds 20 bytes and extraLength stays 36.
    record.extra.resize(reader.Read(offset + field::kFixedSize + nameLength, record.extra.data(), record.extraLength));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace tessary
