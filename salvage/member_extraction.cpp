#include "salvage/member_extraction.h"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/posix_io.h"
#include "salvage/deflate/scratch_inflater.h"
#include "salvage/work_area_sink.h"

namespace tessary {
namespace {

constexpr std::size_t kChunk = 65536;

// Copies `size` bytes at `offset` of `from` to `to`; returns the bytes copied.
std::uint64_t CopyRange(int from, std::uint64_t offset, std::uint64_t size, MemberWriter& to, std::uint32_t* crc,
                        bool* writeFailed) {
  std::vector<unsigned char> chunk(kChunk);
  std::uint64_t done = 0;
  while (done < size) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    long long got = ReadAt(from, chunk.data(), want, offset + done);
    if (got <= 0) break;
    if (!to.Write(chunk.data(), static_cast<std::size_t>(got))) {
      *writeFailed = true;
      break;
    }
    *crc = static_cast<std::uint32_t>(::crc32(*crc, chunk.data(), static_cast<uInt>(got)));
    done += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < want) break;
  }
  return done;
}

bool IsStored(const EntryRecord& record) {
  if (record.method == 0) return true;
  if (record.method == 8) return false;
  return record.compressedSize != 0 && record.compressedSize == record.uncompressedSize;
}

// Whole means proven whole: sizes found by guesswork without a CRC-32 to
// check them against only ever give a member in part.
bool CrcConfirms(const EntryRecord& record, std::uint32_t crc) { return record.crcKnown && record.crc32 == crc; }

ExtractOutcome CopyStored(const EntryRecord& record, int damaged, MemberWriter& out, PartialData partial) {
  std::uint32_t crc = 0;
  bool writeFailed = false;
  std::uint64_t copied = CopyRange(damaged, record.dataOffset, record.compressedSize, out, &crc, &writeFailed);
  if (writeFailed || copied == 0) return ExtractOutcome::Lost;
  const bool whole = copied == record.compressedSize && CrcConfirms(record, crc);
  // Without a CRC-32 to check, bytes that ran up to the next header may
  // well be whole; bytes that fail their CRC-32 are kept only where they
  // can be mended.
  const bool unchecked = !record.crcKnown && copied == record.compressedSize;
  if (!whole && !unchecked && partial == PartialData::Drop) return ExtractOutcome::Lost;
  return whole ? ExtractOutcome::Whole : ExtractOutcome::Partial;
}

// The compressed bytes are decoded where they lie in the damaged file: a
// copy of them in a scratch file would only be written to be read back.
ExtractOutcome Inflate(const EntryRecord& record, int damaged, MemberWriter& out, PartialData partial) {
  std::uint32_t crc = 0;
  ScratchInflater inflater;
  int status = inflater.Open(damaged, record.dataOffset);
  if (status == ScratchInflater::kOk) {
    status = inflater.Decode(record.compressedSize, record.uncompressedSize, [&](const unsigned char* data, std::size_t size) {
      crc = static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
      return out.Write(data, size);
    });
  }
  // A stream that ended cleanly where the scan found its end is taken as
  // whole even without a CRC-32 to check it by.
  const bool decoded = status == ScratchInflater::kOk;
  const bool endedUnchecked = !record.crcKnown && record.sizeSource == SizeSource::DeflateStream;
  const bool whole = decoded && (CrcConfirms(record, crc) || endedUnchecked);
  const bool keepable = status != ScratchInflater::kWriteFailed && inflater.produced() > 0 && partial == PartialData::Keep;
  // Damaged bytes of a picture or other binary member would only stop the
  // drawing from opening: they are dropped unless they can be mended.
  if (!whole && !keepable) return ExtractOutcome::Lost;
  return whole ? ExtractOutcome::Whole : ExtractOutcome::Partial;
}

}  // namespace

ExtractOutcome ExtractMember(const EntryRecord& record, int damagedFd, MemberWriter& out, PartialData partial) {
  // Nothing to decode: the member is an empty file.
  if (record.uncompressedSize == 0) return ExtractOutcome::Whole;
  if (IsStored(record)) return CopyStored(record, damagedFd, out, partial);
  return Inflate(record, damagedFd, out, partial);
}

ExtractOutcome ExtractMember(const EntryRecord& record, const std::string& damagedPath, const std::string& outputPath,
                             PartialData partial) {
  UniqueFd damaged(::open(damagedPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!damaged.valid()) return ExtractOutcome::Lost;
  auto out = OpenFileWriter(outputPath);
  if (!out) return ExtractOutcome::Lost;
  ExtractOutcome outcome = ExtractMember(record, damaged.get(), *out, partial);
  if (outcome == ExtractOutcome::Lost || !out->Commit()) return ExtractOutcome::Lost;
  return outcome;
}

}  // namespace tessary
