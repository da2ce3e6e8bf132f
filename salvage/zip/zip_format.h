// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

// The ZIP records the scan reads, field by field, as PKWARE's application
// note (APPNOTE.TXT 6.3) lays them out. Offsets count from the record's
// signature; every number is little-endian.
namespace tessary::zip {

inline constexpr std::string_view kSignaturePrefix("PK", 2);
inline constexpr std::string_view kLocalHeaderSignature("PK\x03\x04", 4);      // 4.3.7
inline constexpr std::string_view kDirectoryRecordSignature("PK\x01\x02", 4);  // 4.3.12
inline constexpr std::string_view kDescriptorSignature("PK\x07\x08", 4);       // 4.3.9.3
inline constexpr std::string_view kEndOfDirectorySignature("PK\x05\x06", 4);   // 4.3.16
inline constexpr std::string_view kZip64EndSignature("PK\x06\x06", 4);         // 4.3.14
inline constexpr std::string_view kZip64LocatorSignature("PK\x06\x07", 4);     // 4.3.15

// Local file header (4.3.7).
namespace local {
inline constexpr int kFlags = 6;
inline constexpr int kMethod = 8;
inline constexpr int kTime = 10;
inline constexpr int kDate = 12;
inline constexpr int kCrc32 = 14;
inline constexpr int kCompressedSize = 18;
inline constexpr int kUncompressedSize = 22;
inline constexpr int kNameLength = 26;
inline constexpr int kExtraLength = 28;
inline constexpr int kFixedSize = 30;
}  // namespace local

// Central-directory file header (4.3.12).
namespace directory {
inline constexpr int kVersionMadeBy = 4;
inline constexpr int kFlags = 8;
inline constexpr int kMethod = 10;
inline constexpr int kTime = 12;
inline constexpr int kDate = 14;
inline constexpr int kCrc32 = 16;
inline constexpr int kCompressedSize = 20;
inline constexpr int kUncompressedSize = 24;
inline constexpr int kNameLength = 28;
inline constexpr int kExtraLength = 30;
inline constexpr int kCommentLength = 32;
inline constexpr int kExternalAttributes = 38;
inline constexpr int kLocalHeaderOffset = 42;
inline constexpr int kFixedSize = 46;
}  // namespace directory

// Data descriptor (4.3.9): CRC-32, compressed size, uncompressed size, with
// or without the signature in front.
namespace descriptor {
inline constexpr int kCrc32 = 0;
inline constexpr int kCompressedSize = 4;
inline constexpr int kUncompressedSize = 8;
inline constexpr int kFieldsSize = 12;
}  // namespace descriptor

// End of central directory record (4.3.16).
namespace end_of_directory {
inline constexpr int kDisk = 4;
inline constexpr int kDirectoryDisk = 6;
inline constexpr int kEntriesOnDisk = 8;
inline constexpr int kEntries = 10;
}  // namespace end_of_directory

// General purpose bit flags (4.4.4).
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDescriptor = 0x0008;  // sizes and CRC-32 follow the data
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

// Compression methods (4.4.5).
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;

// Extra field headers (4.5, and Info-ZIP's list in 4.6).
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraUnicodePath = 0x7075;

// The MS-DOS folder attribute in the low byte of the external attributes
// (4.4.15), which a record made on FAT or NTFS sets for a folder whether or
// not its name ends in "/".
inline constexpr std::uint32_t kDosFolderAttribute = 0x10;
// "Version made by" hosts whose external attributes are MS-DOS ones (4.4.2.2).
inline constexpr std::uint8_t kHostDos = 0;
inline constexpr std::uint8_t kHostNtfs = 10;
inline constexpr std::uint8_t kHostVfat = 14;

}  // namespace tessary::zip
