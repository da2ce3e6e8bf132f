// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/zip_builder.h"

#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

// Builds ZIP archives in memory, including odd ones. Add appends a member's header and data to
// bytes_ and notes it in listed_; EndArchive turns those notes into the central directory and end
// record, then starts afresh, so several archives can stand one after another in the same bytes.
// Offsets count from archiveStart_, not from the start of the buffer.
std::string LittleEndian16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string LittleEndian32(std::uint32_t v) { return LittleEndian16(v & 0xFFFF) + LittleEndian16(v >> 16); }

std::uint32_t Crc32(const std::string& data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string RawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib's header and checksum, as ZIP
  // members need.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // With room for the worst case, a single deflate call can finish the stream; the surplus is cut
  // off afterwards.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

ZipBuilder& ZipBuilder::Add(const Member& m) {
  // Only method 8 compresses. Any other number goes into the header as given, with the data
  // unchanged.
  const std::string body = m.method == 8 ? RawDeflate(m.data) : m.data;
  const std::uint32_t crc = Crc32(m.data);
  const bool streamed = m.streamed;
  // Bit 3 announces a descriptor. Set through `flags` alone, it leaves the CRC and sizes in the
  // header as well.
  std::uint16_t flags = static_cast<std::uint16_t>(m.flags | (streamed ? 0x0008 : 0));
  // Must come before the header is appended, while the end of bytes_ is still where the header
  // will start. The real CRC and sizes are noted even when a streamed header shows zeros.
  listed_.push_back({m.name, m.method, crc, static_cast<std::uint32_t>(body.size()),
                     static_cast<std::uint32_t>(m.data.size()), static_cast<std::uint32_t>(bytes_.size() - archiveStart_)});
  bytes_ += std::string("PK\x03\x04", 4) + LittleEndian16(20) + LittleEndian16(flags) + LittleEndian16(m.method) +
            LittleEndian16(0x7821) + LittleEndian16(0x4065) + LittleEndian32(streamed ? 0 : crc) +
            LittleEndian32(streamed ? 0 : static_cast<std::uint32_t>(body.size())) +
            LittleEndian32(streamed ? 0 : static_cast<std::uint32_t>(m.data.size())) +
            LittleEndian16(static_cast<std::uint32_t>(m.name.size())) +
            LittleEndian16(static_cast<std::uint32_t>(m.extra.size())) + m.name + m.extra + body;
  // A descriptor follows the data wherever the flag asks for one, also when
  // the header holds the sizes too.
  if ((flags & 0x0008) && m.writeDescriptor) {
    // The signature is optional in the format, so a descriptor takes 16 bytes with it and 12
    // without.
    if (m.signedDescriptor) bytes_ += std::string("PK\x07\x08", 4);
    bytes_ += LittleEndian32(crc) + LittleEndian32(static_cast<std::uint32_t>(body.size())) +
              LittleEndian32(static_cast<std::uint32_t>(m.data.size()));
  }
  return *this;
}

ZipBuilder& ZipBuilder::Stored(const std::string& name, const std::string& data) {
  return Add({.name = name, .data = data, .method = 0});
}

ZipBuilder& ZipBuilder::Deflated(const std::string& name, const std::string& data) {
  return Add({.name = name, .data = data, .method = 8});
}

// These bytes are not listed in the directory but do shift what follows: after 10 raw bytes at the
// start, the first member's header offset is 10.
ZipBuilder& ZipBuilder::Raw(const std::string& raw) {
  bytes_ += raw;
  return *this;
}

ZipBuilder& ZipBuilder::EndArchive() {
  const std::size_t directoryStart = bytes_.size();
  for (const Listed& m : listed_)
    bytes_ += std::string("PK\x01\x02", 4) + LittleEndian16(20) + LittleEndian16(20) + LittleEndian16(0) +
              LittleEndian16(m.method) + LittleEndian16(0x7821) + LittleEndian16(0x4065) + LittleEndian32(m.crc) +
              LittleEndian32(m.compressedSize) + LittleEndian32(m.size) +
              LittleEndian16(static_cast<std::uint32_t>(m.name.size())) + LittleEndian16(0) + LittleEndian16(0) +
              LittleEndian16(0) + LittleEndian16(0) + LittleEndian32(0) + LittleEndian32(m.headerOffset) + m.name;
  const auto count = static_cast<std::uint32_t>(listed_.size());
  // The right-hand side is built before it is appended, so the directory size does not include the
  // end record.
  bytes_ += std::string("PK\x05\x06", 4) + LittleEndian16(0) + LittleEndian16(0) + LittleEndian16(count) +
            LittleEndian16(count) + LittleEndian32(static_cast<std::uint32_t>(bytes_.size() - directoryStart)) +
            LittleEndian32(static_cast<std::uint32_t>(directoryStart - archiveStart_)) + LittleEndian16(0);
  listed_.clear();
  // If the first archive took 100 bytes, a member added next is at offset 0 of its own archive,
  // not at 100.
  archiveStart_ = bytes_.size();
  return *this;
}

void ZipBuilder::WriteTo(const std::string& path) const { WriteFileBytes(path, bytes_); }

// A file that cannot be opened reads as an empty string.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFileBytes(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

ZipBuilder& ZipBuilder::Manifest(const std::vector<std::string>& files) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
      " <manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.graphics\"/>\n";
  // Names are inserted without escaping, so they must not hold "&", "<" or a double quote.
  for (const auto& file : files) xml += " <manifest:file-entry manifest:full-path=\"" + file + "\" manifest:media-type=\"\"/>\n";
  return Deflated("META-INF/manifest.xml", xml + "</manifest:manifest>\n");
}
