// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/carve/image_survey.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/byte_search.h"
#include "platform/little_endian.h"

namespace tessary {
namespace {

// Small enough that what one read copies is still in the cache when it is searched.
constexpr std::size_t kChunk = 256u << 10;
// A record starting in one chunk is read from the next bytes too: the
// longest name a document's member plausibly has, and then some.
constexpr std::size_t kMaxName = 1024;
// The 46 is the fixed part of a directory record, the longest of the four record kinds. A record
// that starts on the last searched byte of a full chunk therefore still has its header and a name
// of 1024 bytes in the buffer, with 128 bytes to spare.
constexpr std::size_t kOverlap = 46 + kMaxName + 128;
// Records kept before the survey stops noting them: an image full of
// signatures (say, an archive of archives) must not take all memory.
// With the assignment's indexes, a full survey holds about 200 MiB.
constexpr std::size_t kMaxLocals = 1u << 19;
constexpr std::size_t kMaxDirectoryRecords = 1u << 19;
constexpr std::size_t kMaxEnds = 1u << 16;
constexpr std::size_t kMaxDescriptors = 1u << 20;
constexpr std::size_t kMaxMediaType = 80;

// Callers must first check that the name lies inside the bytes read, since memchr scans the full
// length. Empty, overlong and NUL-holding names mark a signature that turned up by chance in other
// data.
bool PlausibleName(const unsigned char* name, std::size_t length) {
  return length > 0 && length <= kMaxName && std::memchr(name, 0, length) == nullptr;
}

// ZIP method 0 is stored and 8 is deflated; a header or directory record with any other method is
// not noted.
bool KnownMethod(std::uint16_t method) { return method == 0 || method == 8; }

// A stored mimetype member's data, when it reads as a media type.
std::string MediaTypeAt(const unsigned char* data, std::size_t available, std::uint32_t size) {
  static constexpr std::string_view kApplication = "application/";
  // The text is cut to the declared size, the bytes in the buffer and 80 characters, whichever is
  // least. A declared size of 0 gives an empty text and so no media type.
  const std::size_t length = std::min<std::size_t>({size, available, kMaxMediaType});
  const std::string_view text(reinterpret_cast<const char*>(data), length);
  if (text.substr(0, kApplication.size()) != kApplication) return {};
  // Bytes from 128 up fail whether char is signed or not: as negative values they miss the first
  // test, as positive ones the second.
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
  return printable ? std::string(text) : std::string();
}

// The cluster size of a FAT, exFAT, NTFS or ext2-4 file system starting at
// the image's first byte.
std::uint32_t DeclaredClusterSize(const unsigned char* head, std::size_t size) {
  // An ext superblock lies 1024 bytes in, and its field at 24 is a shift: 2 gives 1024 << 2 =
  // 4096. The shift is held to 6, so a damaged field yields 64 KiB at most. This test comes before
  // the boot signature because ext leaves the first 1024 bytes to a boot loader, which may carry
  // 55 AA itself.
  if (size >= 2048 && LittleEndian16(head + 1024 + 56) == 0xEF53) return 1024u << std::min(LittleEndian32(head + 1024 + 24), 6u);
  if (size < 512 || head[510] != 0x55 || head[511] != 0xAA) return 0;
  // exFAT stores both sizes as powers of two: shifts of 9 and 3 give 1 << 12 = 4096. A sum of 26
  // or more is refused, which also keeps the shift within 32 bits.
  if (std::memcmp(head + 3, "EXFAT   ", 8) == 0) return head[108] + head[109] < 26 ? 1u << (head[108] + head[109]) : 0;
  const std::uint32_t sectorSize = LittleEndian16(head + 11), perCluster = head[13];
  // x & (x - 1) is zero for powers of two but also for zero itself, hence the separate lower
  // bounds.
  const bool powers = sectorSize >= 512 && sectorSize <= 4096 && (sectorSize & (sectorSize - 1)) == 0 &&
                      perCluster > 0 && (perCluster & (perCluster - 1)) == 0;
  const bool fat = std::memcmp(head + 82, "FAT32", 5) == 0 || std::memcmp(head + 54, "FAT", 3) == 0;
  const bool ntfs = std::memcmp(head + 3, "NTFS    ", 8) == 0;
  return powers && (fat || ntfs) ? sectorSize * perCluster : 0;
}

// Holds the state of one survey, good for a single Run, which moves the result out. The flag and
// the progress callback are kept by reference and must outlive it.
class Surveyor {
 public:
  Surveyor(int fd, std::uint64_t length, const std::atomic<int>& runningFlag,
           const std::function<void(std::uint64_t, std::size_t)>& progress)
      : fd_(fd), runningFlag_(runningFlag), progress_(progress),
        buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunk)) + kOverlap) {
    survey_.length = length;
  }

  ImageSurvey Run() {
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Each step advances by kChunk although a read also takes in the overlap. The overlap is read
    // again as the start of the next chunk, and only there are records beginning in it noted.
    for (std::uint64_t at = 0; at < survey_.length; at += kChunk) {
      if (runningFlag_.load() == 0) {
        survey_.stopped = true;
        break;
      }
      // Must be set before ReadAt, because ReadBlocks uses it to turn image offsets into buffer
      // positions.
      chunkStart_ = at;
      const std::size_t got = ReadAt(at);
      if (got == 0) break;
      if (at == 0) survey_.clusterSize = DeclaredClusterSize(buffer_.data(), got);
      SearchChunk(at, got);
      if (progress_) progress_(std::min<std::uint64_t>(at + kChunk, survey_.length), starts_);
    }
    // A member is not moved from implicitly on return, so without std::move all the record lists
    // would be copied.
    return std::move(survey_);
  }

 private:
  // Fills the buffer from `at`, going on after short reads. It returns less than it wanted only
  // when the source ends before the stated length.
  std::size_t ReadAt(std::uint64_t at) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), survey_.length - at));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd_, buffer_.data() + got, want - got, static_cast<off_t>(at + got));
      if (n > 0) got += static_cast<std::size_t>(n);
      else if (n == 0) break;  // the source ended early
      else if (errno != EINTR) got += ReadBlocks(at + got, want - got);
    }
    return got;
  }

  // A stretch a disk cannot read (a bad sector) is read again block by
  // block; the blocks that still fail are searched as zeros, and counted.
  std::size_t ReadBlocks(std::uint64_t at, std::size_t size) {
    constexpr std::size_t kBlock = 4096;
    unsigned char* out = buffer_.data() + (at - chunkStart_);
    for (std::size_t done = 0; done < size;) {
      // Blocks end at multiples of 4096 in the image, not in the buffer: from offset 5000 the
      // first is 3192 bytes, up to 8192, and later ones are full.
      const std::size_t block = std::min(size - done, kBlock - static_cast<std::size_t>((at + done) % kBlock));
      const ssize_t n = ::pread(fd_, out + done, block, static_cast<off_t>(at + done));
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      std::memset(out + done, 0, block);
      survey_.unreadableBytes += block;
      done += block;
    }
    return size;
  }

  void SearchChunk(std::uint64_t at, std::size_t got) {
    static const unsigned char kPk[] = {'P', 'K'};
    const unsigned char* begin = buffer_.data();
    // Hits past this point belong to the next chunk; noting them here too would enter the same
    // record twice.
    const std::size_t searched = std::min(got, kChunk);
    // A signature that begins in the last bytes of the chunk is still found
    // here: the search reads into the overlap.
    const std::size_t searchable = std::min(got, searched + 3);
    for (const unsigned char* hit = FindBytes(begin, searchable, kPk, 2); hit != nullptr;
         hit = FindBytes(hit + 1, searchable - static_cast<std::size_t>(hit + 1 - begin), kPk, 2)) {
      const std::size_t offset = static_cast<std::size_t>(hit - begin);
      if (offset >= searched) break;
      const std::size_t available = got - offset;
      // Only the end of the data leaves fewer than 4 bytes, and later hits would have fewer still,
      // so the search can stop.
      if (available < 4) break;
      if (hit[2] == 3 && hit[3] == 4) NoteLocal(at + offset, hit, available);
      else if (hit[2] == 1 && hit[3] == 2) NoteDirectoryRecord(at + offset, hit, available);
      else if (hit[2] == 5 && hit[3] == 6) NoteEnd(at + offset, hit, available);
      else if (hit[2] == 7 && hit[3] == 8) NoteDescriptor(at + offset, hit, available);
    }
  }

  void NoteLocal(std::uint64_t offset, const unsigned char* p, std::size_t available) {
    if (available < 30) return;
    // The cap is tested before the header is judged, so once the list is full even a chance
    // signature sets recordsCapped.
    if (survey_.locals.size() >= kMaxLocals) return Capped();
    SurveyedLocal local;
    local.offset = offset;
    local.flags = LittleEndian16(p + 6);
    local.method = LittleEndian16(p + 8);
    local.crc32 = LittleEndian32(p + 14);
    local.compressedSize = LittleEndian32(p + 18);
    local.uncompressedSize = LittleEndian32(p + 22);
    const std::size_t nameLength = LittleEndian16(p + 26);
    local.extraLength = LittleEndian16(p + 28);
    // The order matters: the name must be known to lie within the buffer before PlausibleName
    // reads it.
    if (!KnownMethod(local.method) || 30 + nameLength > available || !PlausibleName(p + 30, nameLength)) return;
    local.name.assign(reinterpret_cast<const char*>(p + 30), nameLength);
    // With no extra field a mimetype's data starts at 30 + 8 = 38. A long extra field can push it
    // out of the buffer; the header is then kept without a media type and does not count as a
    // start.
    const std::size_t dataAt = 30 + nameLength + local.extraLength;
    if (local.name == "mimetype" && local.method == 0 && dataAt < available)
      local.mediaType = MediaTypeAt(p + dataAt, available - dataAt, local.compressedSize);
    if (NamesOpenDocument(local)) ++starts_;
    survey_.locals.push_back(std::move(local));
  }

  void NoteDirectoryRecord(std::uint64_t offset, const unsigned char* p, std::size_t available) {
    if (available < 46) return;
    if (survey_.directory.size() >= kMaxDirectoryRecords) return Capped();
    SurveyedDirectoryRecord record;
    record.offset = offset;
    record.method = LittleEndian16(p + 10);
    record.crc32 = LittleEndian32(p + 16);
    record.compressedSize = LittleEndian32(p + 20);
    record.uncompressedSize = LittleEndian32(p + 24);
    const std::size_t nameLength = LittleEndian16(p + 28);
    // Only the fixed part and the name have to be in the buffer; the extra field and comment count
    // by their declared lengths. Three 16-bit lengths plus 46 cannot overflow 32 bits.
    record.length = static_cast<std::uint32_t>(46 + nameLength + LittleEndian16(p + 30) + LittleEndian16(p + 32));
    record.localOffset = LittleEndian32(p + 42);
    if (!KnownMethod(record.method) || 46 + nameLength > available || !PlausibleName(p + 46, nameLength)) return;
    record.name.assign(reinterpret_cast<const char*>(p + 46), nameLength);
    survey_.directory.push_back(std::move(record));
  }

  void NoteEnd(std::uint64_t offset, const unsigned char* p, std::size_t available) {
    if (available < 22) return;
    if (survey_.ends.size() >= kMaxEnds) return Capped();
    SurveyedEnd end;
    end.offset = offset;
    end.entries = LittleEndian16(p + 10);
    end.directorySize = LittleEndian32(p + 12);
    end.directoryOffset = LittleEndian32(p + 16);
    end.commentLength = LittleEndian16(p + 20);
    // The directory precedes its end record, so one larger than the bytes before it cannot be
    // real: a size of 5000 at offset 100 is dropped.
    if (end.entries == 0 || end.directorySize > offset) return;
    survey_.ends.push_back(end);
  }

  void NoteDescriptor(std::uint64_t offset, const unsigned char* p, std::size_t available) {
    if (available < 16) return;
    if (survey_.descriptors.size() >= kMaxDescriptors) return Capped();
    const std::uint32_t compressedSize = LittleEndian32(p + 8);
    // A descriptor follows the data it describes, so the same bound holds for the compressed size.
    if (compressedSize > offset) return;
    survey_.descriptors.push_back({offset, LittleEndian32(p + 4), compressedSize});
  }

  void Capped() { survey_.recordsCapped = true; }

  int fd_;
  const std::atomic<int>& runningFlag_;
  const std::function<void(std::uint64_t, std::size_t)>& progress_;
  std::vector<unsigned char> buffer_;
  ImageSurvey survey_;
  std::size_t starts_ = 0;
  // Image offset of the first byte in buffer_.
  std::uint64_t chunkStart_ = 0;
};

}  // namespace

// Reads with pread, so the descriptor's file position stays where it was, and the descriptor is
// left open. An empty `progress` is allowed, and on a stop the records found so far are still
// returned.
ImageSurvey SurveyImage(int fd, std::uint64_t length, const std::atomic<int>& runningFlag,
                        const std::function<void(std::uint64_t, std::size_t)>& progress) {
  return Surveyor(fd, length, runningFlag, progress).Run();
}

}  // namespace tessary
