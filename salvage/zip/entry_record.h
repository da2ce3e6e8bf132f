// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

// How the scan came by a member's sizes.
enum class SizeSource : std::uint8_t {
  Header,          // the local header's own fields, confirmed by what follows the data
  Descriptor,      // a data descriptor after the data
  DeflateStream,   // the end of the member's Deflate stream
  NextHeader,      // a stored stream ended at the next local header
  BrokenStream,    // a Deflate stream that failed or was cut: sizes are what decoded
  CentralDirectory,  // a central-directory record, its data checked against its CRC-32
};

// A record in the file that says something about a member.
enum class WitnessKind : std::uint8_t { LocalHeader, Descriptor, DirectoryRecord, UnicodePath };

// What one witness says. Fields a kind of witness does not hold stay 0.
struct Witness {
  WitnessKind kind = WitnessKind::LocalHeader;
  std::uint64_t offset = 0;  // where the record lies in the file
  std::string name;          // raw bytes; UTF-8 for a Unicode path
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
};

// One archive member found by the scan, with every witness of it.
struct EntryRecord {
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

  std::vector<Witness> witnesses;
  // A CRC-32 another witness recorded where it differs from `crc32`: the
  // bytes are whole when they match either.
  std::optional<std::uint32_t> otherCrc;
  // The name another witness gives the same data, where it differs.
  std::optional<std::string> otherName;
  bool encrypted = false;
  // Named by a witness whose data was not found: listed, and lost.
  bool dataFound = true;
};

}  // namespace tessary
