// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/member_extraction.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/posix_io.h"
#include "salvage/deflate/deflate_decoder.h"
#include "salvage/deflate/scratch_inflater.h"
#include "salvage/zip/zip_format.h"

namespace tessary {
namespace {

constexpr std::size_t kChunk = 65536;

ExtractEvidence CopyStored(const EntryRecord& record, int damaged, MemberWriter& out) {
  ExtractEvidence evidence;
  std::vector<unsigned char> chunk(kChunk);
  while (evidence.produced < record.compressedSize) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, record.compressedSize - evidence.produced));
    const long long got = ReadAt(damaged, chunk.data(), want, record.dataOffset + evidence.produced);
    if (got <= 0) break;
    if (!out.Write(chunk.data(), static_cast<std::size_t>(got))) {
      evidence.writeFailed = true;
      break;
    }
    evidence.crc32 = static_cast<std::uint32_t>(::crc32(evidence.crc32, chunk.data(), static_cast<uInt>(got)));
    evidence.produced += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < want) break;
  }
  evidence.complete = evidence.produced == record.compressedSize;
  return evidence;
}

// The compressed bytes are decoded where they lie in the damaged file: a
// copy of them in a scratch file would only be written to be read back.
ExtractEvidence Inflate(const EntryRecord& record, int damaged, MemberWriter& out) {
  ExtractEvidence evidence;
  ScratchInflater inflater;
  int status = inflater.Open(damaged, record.dataOffset);
  if (status == ScratchInflater::kOk) {
    const std::uint64_t most = MostDeflateOutput(record.compressedSize);
    status = inflater.Decode(record.compressedSize, most, [&](const unsigned char* data, std::size_t size) {
      evidence.crc32 = static_cast<std::uint32_t>(::crc32(evidence.crc32, data, static_cast<uInt>(size)));
      return out.Write(data, size);
    });
  }
  evidence.produced = inflater.produced();
  evidence.complete = inflater.streamEnded();
  evidence.writeFailed = status == ScratchInflater::kWriteFailed;
  return evidence;
}

}  // namespace

ExtractEvidence ExtractMember(const EntryRecord& record, int damagedFd, MemberWriter& out) {
  // An encrypted member cannot be read without its password (a flag set by
  // damage is tried by the caller), and a missing one not at all.
  if (record.encrypted || !record.dataFound || damagedFd < 0) return {};
  if (record.method == zip::kDeflated) return Inflate(record, damagedFd, out);
  if (record.method == zip::kStored) return CopyStored(record, damagedFd, out);
  // A method we do not know: equal sizes say the bytes were stored.
  if (record.compressedSize == record.uncompressedSize) return CopyStored(record, damagedFd, out);
  return Inflate(record, damagedFd, out);
}

bool CrcWitnessed(const EntryRecord& record, std::uint32_t crc) {
  return (record.crcKnown && record.crc32 == crc) || (record.otherCrc && *record.otherCrc == crc);
}

}  // namespace tessary
