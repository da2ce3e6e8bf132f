// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_reader.h"

namespace tessary {

// A member as a surviving central-directory record describes it.
struct DirectoryRecord {
  std::uint64_t recordOffset = 0;  // where the record itself lies in the file
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t extraLength = 0;
  std::uint64_t headerOffset = 0;  // as recorded: relative to its archive's start
  std::uint16_t versionMadeBy = 0;
  std::uint32_t externalAttributes = 0;
  std::string name;                // the raw name bytes
  std::string extra;               // the extra field, as far as the file holds it

  // A folder, by its name's trailing "/" or by the MS-DOS folder attribute
  // of a record made on a DOS, NTFS or VFAT host.
  bool IsFolder() const;
};

// The central-directory records at `offsets` (where their signature was
// found) that can be read whole, in the order given; a directory cut or
// damaged part-way still gives its good records.
std::vector<DirectoryRecord> ReadDirectoryRecords(FileReader& reader, const std::vector<std::uint64_t>& offsets);

}  // namespace tessary
