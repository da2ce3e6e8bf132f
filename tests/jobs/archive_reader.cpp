// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/jobs/archive_reader.h"

#include <zlib.h>

#include "tests/support/zip_builder.h"

// Reads a ZIP archive back from its bytes and notes what does not fit together. The path runs from
// the end record to the central directory, and from each central header to its local header and
// data. Faults of structure go to the archive's problem list, while fields on which the two
// headers of one member disagree go to that member's mismatches, so reading can go on after most
// faults. Numbers read past the end come back as 0, which fails the signature checks. The zlib
// helpers decode a member's data, or encode data for comparison.
std::uint16_t U16At(const std::string& bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended and
  // filling the high half with ones.
  auto b = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset + i])); };
  return static_cast<std::uint16_t>(b(0) | (b(1) << 8));
}

// The low half comes first: the bytes 50 4B 03 04 give 0x4B50 and 0x0403, together 0x04034B50.
std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  return U16At(bytes, offset) | (static_cast<std::uint32_t>(U16At(bytes, offset + 2)) << 16);
}

namespace {

void ReadLocalHeader(const std::string& bytes, ReadEntry& e, std::vector<std::string>& problems) {
  const std::size_t at = e.localHeaderOffset;
  // 30 bytes is the fixed part of a local header; the name and extra field follow it.
  if (at + 30 > bytes.size() || U32At(bytes, at) != 0x04034B50) {
    problems.push_back("no local header for " + e.name);
    return;
  }
  e.localVersionNeeded = U16At(bytes, at + 4);
  e.localFlags = U16At(bytes, at + 6);
  // These lengths must come from the local header, since its extra field may differ in length from
  // the central one and the data starts after it.
  const std::uint16_t nameLength = U16At(bytes, at + 26), extraLength = U16At(bytes, at + 28);
  e.localName = bytes.substr(at + 30, nameLength);
  e.localExtra = bytes.substr(at + 30 + nameLength, extraLength);
  // The length is taken from the central header, and substr returns fewer bytes when the archive
  // ends early.
  e.data = bytes.substr(at + 30 + nameLength + extraLength, e.compressedSize);
  if (e.localVersionNeeded != e.versionNeeded) e.mismatches.push_back("version needed");
  if (e.localFlags != e.centralFlags) e.mismatches.push_back("flags");
  if (U16At(bytes, at + 8) != e.method) e.mismatches.push_back("method");
  if (U32At(bytes, at + 10) != e.dosTime) e.mismatches.push_back("time");
  if (U32At(bytes, at + 14) != e.crc32) e.mismatches.push_back("crc");
  if (U32At(bytes, at + 18) != e.compressedSize || U32At(bytes, at + 22) != e.uncompressedSize)
    e.mismatches.push_back("sizes");
  if (e.localName != e.name) e.mismatches.push_back("name");
}

}  // namespace

ReadArchive ReadArchiveBytes(const std::string& bytes) {
  ReadArchive archive;
  // The size test comes first because the subtraction would wrap on a shorter input. An archive
  // with a trailing comment is refused too, as its end record does not start 22 bytes from the
  // end.
  if (bytes.size() < 22 || U32At(bytes, bytes.size() - 22) != 0x06054B50) {
    archive.problems.push_back("no end record in the last 22 bytes");
    return archive;
  }
  const std::size_t end = bytes.size() - 22;
  archive.endRecordFound = true;
  archive.entryCount = U16At(bytes, end + 10);
  archive.directorySize = U32At(bytes, end + 12);
  archive.directoryOffset = U32At(bytes, end + 16);
  if (U16At(bytes, end + 8) != archive.entryCount) archive.problems.push_back("entry counts differ");
  // The 32-bit read covers two 16-bit disk numbers at once; both must be 0.
  if (U32At(bytes, end + 4) != 0 || U16At(bytes, end + 20) != 0) archive.problems.push_back("disk numbers or comment");
  if (archive.directoryOffset + static_cast<std::size_t>(archive.directorySize) != end)
    archive.problems.push_back("central directory does not end at the end record");

  // Members must lie back to back from offset 0 in directory order; expectedLocal is where the
  // next local header has to start.
  std::size_t at = archive.directoryOffset, expectedLocal = 0;
  for (int i = 0; i < archive.entryCount; ++i) {
    if (at + 46 > end || U32At(bytes, at) != 0x02014B50) {
      archive.problems.push_back("central header " + std::to_string(i) + " missing");
      return archive;
    }
    ReadEntry e;
    e.versionMadeBy = U16At(bytes, at + 4);
    e.versionNeeded = U16At(bytes, at + 6);
    e.centralFlags = U16At(bytes, at + 8);
    e.method = U16At(bytes, at + 10);
    e.dosTime = U32At(bytes, at + 12);
    e.crc32 = U32At(bytes, at + 16);
    e.compressedSize = U32At(bytes, at + 20);
    e.uncompressedSize = U32At(bytes, at + 24);
    const std::uint16_t nameLength = U16At(bytes, at + 28), extraLength = U16At(bytes, at + 30);
    e.commentLength = U16At(bytes, at + 32);
    e.diskNumberStart = U16At(bytes, at + 34);
    e.internalAttributes = U16At(bytes, at + 36);
    e.externalAttributes = U32At(bytes, at + 38);
    e.localHeaderOffset = U32At(bytes, at + 42);
    e.name = bytes.substr(at + 46, nameLength);
    e.centralExtra = bytes.substr(at + 46 + nameLength, extraLength);
    at += 46 + nameLength + extraLength + e.commentLength;
    if (e.localHeaderOffset != expectedLocal) archive.problems.push_back("gap or overlap before " + e.name);
    ReadLocalHeader(bytes, e, archive.problems);
    // A member at 0 with an 8-byte name, no extra field and 43 bytes of data puts the next header
    // at 30 + 8 + 0 + 43 = 81. A data descriptor after the data is not counted and would be
    // reported as a gap.
    expectedLocal = e.localHeaderOffset + 30 + e.localName.size() + e.localExtra.size() + e.compressedSize;
    archive.entries.push_back(e);
  }
  if (expectedLocal != archive.directoryOffset) archive.problems.push_back("data does not end at the directory");
  return archive;
}

ReadArchive ReadArchiveFile(const std::string& path) { return ReadArchiveBytes(ReadFileBytes(path)); }

std::string RawInflate(const std::string& compressed) {
  z_stream z{};
  // Negative window bits make zlib expect a raw stream, without a zlib header or checksum, as ZIP
  // stores it.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "<error>";
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  // Each turn gives inflate a fresh buffer. A truncated stream ends the loop as well, because
  // inflate returns Z_BUF_ERROR once it can make no progress.
  while (status == Z_OK) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  // Input left over after the end of the stream counts as a failure, so a wrong compressed size is
  // noticed.
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "<error>";
}

std::string RawDeflateLevel8(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The output has room for the worst case, so one deflate call with Z_FINISH can complete the
  // stream; total_out then gives the real length.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Content(const ReadEntry& entry) { return entry.method == 8 ? RawInflate(entry.data) : entry.data; }
