#include "salvage/member_extraction.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "salvage/posix_io.h"
#include "salvage/private_folder.h"
#include "salvage/replacing_file.h"
#include "salvage/scratch_inflater.h"

namespace tessary {
namespace {

constexpr std::size_t kChunk = 65536;

// Copies `size` bytes at `offset` of `from` to `to`; returns the bytes copied.
std::uint64_t CopyRange(int from, std::uint64_t offset, std::uint64_t size, int to, std::uint32_t* crc, bool* writeFailed) {
  std::vector<unsigned char> chunk(kChunk);
  std::uint64_t done = 0;
  while (done < size) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    long long got = ReadAt(from, chunk.data(), want, offset + done);
    if (got <= 0) break;
    if (!WriteAll(to, chunk.data(), static_cast<std::size_t>(got))) {
      *writeFailed = true;
      break;
    }
    if (crc) *crc = static_cast<std::uint32_t>(::crc32(*crc, chunk.data(), static_cast<uInt>(got)));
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

ExtractOutcome CopyStored(const EntryRecord& record, int damaged, const std::string& outputPath, PartialData partial) {
  ReplacingFile out(outputPath);
  if (!out.ok()) return ExtractOutcome::Lost;
  std::uint32_t crc = 0;
  bool writeFailed = false;
  std::uint64_t copied = CopyRange(damaged, record.dataOffset, record.compressedSize, out.fd(), &crc, &writeFailed);
  if (writeFailed || copied == 0) return ExtractOutcome::Lost;
  const bool whole = copied == record.compressedSize && CrcConfirms(record, crc);
  // Without a CRC-32 to check, bytes that ran up to the next header may
  // well be whole; bytes that fail their CRC-32 are kept only where they
  // can be mended.
  const bool unchecked = !record.crcKnown && copied == record.compressedSize;
  if (!whole && !unchecked && partial == PartialData::Drop) return ExtractOutcome::Lost;
  if (out.Commit() != 0) return ExtractOutcome::Lost;
  return whole ? ExtractOutcome::Whole : ExtractOutcome::Partial;
}

ExtractOutcome Inflate(const EntryRecord& record, int damaged, const std::string& outputPath, PartialData partial) {
  auto scratch = CreateScratchFile();
  if (!scratch) return ExtractOutcome::Lost;
  struct Unlink {
    const std::string& path;
    ~Unlink() { ::unlink(path.c_str()); }
  } unlinkScratch{scratch->path};
  bool writeFailed = false;
  CopyRange(damaged, record.dataOffset, record.compressedSize, scratch->fd.get(), nullptr, &writeFailed);
  scratch->fd.reset();
  if (writeFailed) return ExtractOutcome::Lost;

  ReplacingFile out(outputPath);
  if (!out.ok()) return ExtractOutcome::Lost;
  std::uint32_t crc = 0;
  ScratchInflater inflater;
  int status = inflater.Open(scratch->path);
  if (status == ScratchInflater::kOk) {
    status = inflater.Decode(record.compressedSize, record.uncompressedSize, [&](const unsigned char* data, std::size_t size) {
      crc = static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
      return WriteAll(out.fd(), data, size);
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
  if (out.Commit() != 0) return ExtractOutcome::Lost;
  return whole ? ExtractOutcome::Whole : ExtractOutcome::Partial;
}

}  // namespace

ExtractOutcome ExtractMember(const EntryRecord& record, const std::string& damagedPath, const std::string& outputPath,
                             PartialData partial) {
  UniqueFd damaged(::open(damagedPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!damaged.valid()) return ExtractOutcome::Lost;
  if (record.uncompressedSize == 0) {
    // Nothing to decode: the member is an empty file.
    return WriteFileReplacing(outputPath, "", 0) == 0 ? ExtractOutcome::Whole : ExtractOutcome::Lost;
  }
  if (IsStored(record)) return CopyStored(record, damaged.get(), outputPath, partial);
  return Inflate(record, damaged.get(), outputPath, partial);
}

}  // namespace tessary
