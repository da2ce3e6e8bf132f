// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads back an archive the writer made, through its end record and central
// directory, and records where the local headers disagree with them.
struct ReadEntry {
  std::uint16_t versionMadeBy = 0, versionNeeded = 0, localVersionNeeded = 0;
  std::uint16_t centralFlags = 0, localFlags = 0, method = 0;
  std::uint32_t dosTime = 0, crc32 = 0, compressedSize = 0, uncompressedSize = 0;
  std::uint32_t externalAttributes = 0, localHeaderOffset = 0;
  std::uint16_t commentLength = 0, diskNumberStart = 0, internalAttributes = 0;
  std::string name, localName, localExtra, centralExtra;
  std::string data;  // the member's bytes as stored in the archive
  // Local header fields that differ from the central header ("crc", "sizes", ...).
  std::vector<std::string> mismatches;
};

struct ReadArchive {
  bool endRecordFound = false;
  std::uint16_t entryCount = 0;
  std::uint32_t directorySize = 0, directoryOffset = 0;
  std::vector<ReadEntry> entries;
  std::vector<std::string> problems;  // structural faults found while reading
};

ReadArchive ReadArchiveBytes(const std::string& bytes);
ReadArchive ReadArchiveFile(const std::string& path);

std::uint16_t U16At(const std::string& bytes, std::size_t offset);
std::uint32_t U32At(const std::string& bytes, std::size_t offset);

// The bytes of a raw Deflate stream decoded; "<error>" when it does not decode.
std::string RawInflate(const std::string& compressed);
// A raw Deflate stream as the writer is asked to make it: level 8, window
// bits -15, memory level 8, default strategy.
std::string RawDeflateLevel8(const std::string& data);
// The member's content: its data, inflated when deflated.
std::string Content(const ReadEntry& entry);
