// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds archive bytes member by member, the way a test needs them: whole
// local headers, streamed members with or without descriptors, raw bytes.
class ZipBuilder {
 public:
  struct Member {
    std::string name;
    std::string data;          // uncompressed content
    std::uint16_t method = 8;  // 0 stored, 8 deflated
    std::uint16_t flags = 0;
    bool streamed = false;     // zero CRC and sizes in the header, a descriptor after the data
    bool signedDescriptor = true;
    bool writeDescriptor = true;
    std::string extra;
  };

  ZipBuilder& Add(const Member& member);
  ZipBuilder& Stored(const std::string& name, const std::string& data);
  ZipBuilder& Deflated(const std::string& name, const std::string& data);
  ZipBuilder& Raw(const std::string& bytes);
  // META-INF/manifest.xml listing exactly `files`, so the drawing needs no part written anew.
  ZipBuilder& Manifest(const std::vector<std::string>& files);
  // Writes the central directory of the members added since the last one,
  // and the end record; members added after it start another archive.
  ZipBuilder& EndArchive();

  const std::string& bytes() const { return bytes_; }
  void WriteTo(const std::string& path) const;

 private:
  struct Listed {
    std::string name;
    std::uint16_t method;
    std::uint32_t crc, compressedSize, size, headerOffset;
  };
  std::string bytes_;
  std::size_t archiveStart_ = 0;
  std::vector<Listed> listed_;
};

std::string RawDeflate(const std::string& data);
std::uint32_t Crc32(const std::string& data);
std::string LittleEndian16(std::uint32_t value);
std::string LittleEndian32(std::uint32_t value);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& data);
