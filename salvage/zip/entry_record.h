#pragma once

#include <cstdint>
#include <string>

namespace tessary {

// How the scan came by a member's sizes.
enum class SizeSource : std::uint8_t {
  Header,          // the local header's own fields
  Descriptor,      // a data descriptor after the data
  DeflateStream,   // the end of the member's Deflate stream
  NextHeader,      // a stored stream ended at the next local header
  BrokenStream,    // a Deflate stream that failed or was cut: sizes are what decoded
  CentralDirectory,  // a central-directory record, its data checked against its CRC-32
};

// One archive member found by the scan.
struct EntryRecord {
  std::string dateText;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::string path;  // the name as text (see MemberNameText), "\" as separator
  std::string rawName;  // the name's bytes as the header holds them
  std::uint64_t dataOffset = 0;

  std::uint64_t headerOffset = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  bool crcKnown = false;  // false for streamed members without a usable descriptor
  SizeSource sizeSource = SizeSource::Header;
  std::uint32_t archive = 0;  // 0 for the first archive in the file, 1 for one appended after it, ...
};

}  // namespace tessary
