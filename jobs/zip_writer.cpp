// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

#include "jobs/ordered_work.h"
#include "jobs/zip_file_facts.h"
#include "platform/little_endian.h"
#include "salvage/zip/member_name.h"
#include "salvage/zip/member_path.h"
#include "salvage/zip/zip_format.h"
#include "platform/posix_io.h"

namespace tessary {
namespace {

// Builds ZIP archives, on disk from a work folder or in memory from a map of names and bytes. A
// source is first encoded whole, so its CRC and sizes are known before its local header is written
// and the header never needs patching. Entries whose data went out are kept with their offsets,
// and the central directory and end record are produced from them last. For the disk archive,
// members can be prepared on several threads, while the archive's offset and entry list change
// only as members are appended one after another.
constexpr std::size_t kBufferSize = 16384;
constexpr std::size_t kReadSize = 256 << 10;
// Sizes and offsets are written as 32-bit fields and no ZIP64 records are produced, so anything
// reaching this limit is refused with EFBIG.
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::uint16_t kDeflatedFlags = 0x0002;  // bit 1: the maximum-compression option, for level 8
constexpr const char* kMimetypeName = "mimetype";

class ByteWriter {
 public:
  void U16(std::uint32_t v) {
    // Low byte first, as ZIP requires. Bits above the low 16 are dropped, so callers must keep
    // lengths and counts in range.
    bytes.push_back(static_cast<unsigned char>(v));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Bytes(const void* data, std::size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  std::vector<unsigned char> bytes;
};

std::vector<unsigned char> TimestampExtra(const ZipFileFacts& facts, bool local) {
  ByteWriter w;
  w.Bytes("UT", 2);
  // The length of what follows: one flag byte and three 4-byte times make 13, one flag byte and
  // one time make 5.
  w.U16(local ? 13 : 5);
  // The flag byte announces all three times in both forms, although the central form carries only
  // the modification time.
  w.Bytes("\x07", 1);
  w.U32(facts.modified);
  if (local) {
    w.U32(facts.accessed);
    w.U32(facts.created);
  }
  return w.bytes;
}

std::vector<unsigned char> LocalHeader(const ZipEntryInfo& e) {
  ByteWriter w;
  w.U32(0x04034B50);
  w.U16(e.versionNeeded);
  w.U16(e.localFlags);
  w.U16(e.method);
  // One 32-bit write covers two 16-bit fields: the time is in the low half and so comes first,
  // then the date.
  w.U32(e.dosTime);
  w.U32(e.crc32);
  w.U32(e.compressedSize);
  w.U32(e.uncompressedSize);
  // The name and extra field follow the 30 fixed bytes directly, so a reader finds the data only
  // if these two lengths match what is appended below.
  w.U16(static_cast<std::uint32_t>(e.name.size()));
  w.U16(static_cast<std::uint32_t>(e.localExtra.size()));
  w.Bytes(e.name.data(), e.name.size());
  w.Bytes(e.localExtra.data(), e.localExtra.size());
  return w.bytes;
}

std::vector<unsigned char> CentralHeader(const ZipEntryInfo& e) {
  ByteWriter w;
  w.U32(0x02014B50);
  w.U16(e.versionMadeBy);
  w.U16(e.versionNeeded);
  w.U16(e.centralFlags);
  w.U16(e.method);
  w.U32(e.dosTime);
  w.U32(e.crc32);
  w.U32(e.compressedSize);
  w.U32(e.uncompressedSize);
  w.U16(static_cast<std::uint32_t>(e.name.size()));
  w.U16(static_cast<std::uint32_t>(e.centralExtra.size()));
  w.U16(e.commentLength);
  w.U16(e.diskNumberStart);
  w.U16(e.internalAttributes);
  w.U32(e.externalAttributes);
  // Points back to the member's local header, counted from the start of the archive.
  w.U32(e.localHeaderOffset);
  w.Bytes(e.name.data(), e.name.size());
  w.Bytes(e.centralExtra.data(), e.centralExtra.size());
  return w.bytes;
}

std::vector<unsigned char> EndRecord(std::size_t entries, std::uint64_t directoryStart, std::uint64_t directorySize) {
  ByteWriter end;
  end.U32(0x06054B50);
  end.U16(0);
  end.U16(0);
  // The count is written twice, for this disk and for the whole archive, which are the same as
  // there is only one disk. Both are 16 bits wide, hence the limit on entries where they are
  // added.
  end.U16(static_cast<std::uint32_t>(entries));
  end.U16(static_cast<std::uint32_t>(entries));
  end.U32(static_cast<std::uint32_t>(directorySize));
  end.U32(static_cast<std::uint32_t>(directoryStart));
  end.U16(0);
  return end.bytes;
}

bool HasStoredSuffix(const std::string& name) {
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  // Everything after the last dot counts, even across a "/": "a.tar.GZ" gives ".gz" once lowered
  // and matches, while "v1.z/readme" gives ".z/readme" and does not.
  std::string suffix = name.substr(dot);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* s : {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"})
    if (suffix == s) return true;
  return false;
}

std::time_t CreationTime(int fd, const struct stat& st) {
  struct statx sx {};
  // Not every file system records a birth time. The mask tells whether the field was filled in;
  // otherwise the time of the last status change stands in.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    return static_cast<std::time_t>(sx.stx_btime.tv_sec);
  return st.st_ctime;
}

bool ProbeExecutable(int fd, std::uint64_t size) {
  ExecutableProbe probe;
  probe.size = size;
  long long got = ReadAt(fd, probe.head, sizeof probe.head, 0);
  probe.headSize = got > 0 ? static_cast<std::size_t>(got) : 0;
  // The header offset sits in bytes 60 to 63, so a shorter head has none. signatureRead then stays
  // false and the answer is no.
  if (probe.headSize == sizeof probe.head) {
    const std::uint32_t peOffset = LittleEndian32(probe.head + 60);
    unsigned char sig[4];
    if (ReadAt(fd, sig, 4, peOffset) == 4) {
      probe.signatureAtOffset = LittleEndian32(sig);
      probe.signatureRead = true;
    }
  }
  return IsExecutableImage(probe);
}

// The general-purpose flags of a written entry: the compression option, and
// bit 11 for a name that is UTF-8 beyond ASCII.
std::uint16_t EntryFlags(const ZipEntryInfo& entry) {
  // Reads the method and the name, so both must be set in the entry before this is called.
  return static_cast<std::uint16_t>((entry.method == 8 ? kDeflatedFlags : 0) |
                                    (NeedsUtf8Flag(entry.name) ? zip::kFlagUtf8 : 0));
}

// Appends with one copy rather than a construct per byte, growing the
// buffer geometrically when its room runs out.
void AppendBytes(EncodedBytes& out, const unsigned char* bytes, std::size_t size) {
  const std::size_t before = out.size();
  // At least doubling the capacity keeps the total copying linear over many small appends.
  if (out.capacity() - before < size) out.reserve(std::max(2 * out.capacity(), before + size));
  out.resize(before + size);
  if (size > 0) std::memcpy(out.data() + before, bytes, size);
}

// Reads the whole source, stored or as a raw Deflate stream at level 8, into
// `out`; the CRC-32 and sizes cover exactly the bytes read. `expectedSize`
// (the source's size when it was opened) only sizes the output up front.
int Encode(const std::function<long long(void*, std::size_t)>& readSome, ZipEntryInfo& entry, EncodedBytes& out,
           std::uint64_t expectedSize) {
  EncodedBytes in(kReadSize);
  z_stream z{};
  // Negative window bits make zlib write a bare Deflate stream without its own header and
  // checksum, which is what a ZIP member holds. A stored entry never sets up the stream.
  if (entry.method == 8 && deflateInit2(&z, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return ENOMEM;
  // A source too large for the format is not given memory up front. For the others deflateBound
  // gives the worst case, so the output normally fits without the buffer growing.
  if (expectedSize < kFourGiB)
    out.reserve(entry.method == 8 ? deflateBound(&z, static_cast<uLong>(expectedSize)) : expectedSize);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t read = 0;
  int failure = 0;
  for (bool finished = false; !finished && !failure;) {
    long long got = readSome(in.data(), in.size());
    // A read interrupted by a signal is simply repeated, with no data counted and the loop not
    // finished.
    if (got < 0 && errno == EINTR) continue;
    finished = got <= 0;  // a read error ends the data early, as its count records
    std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
    crc = crc32(crc, in.data(), static_cast<uInt>(size));
    read += size;
    // Checked after each read, so a source that keeps growing is given up at 4 GiB instead of
    // filling memory.
    if (read >= kFourGiB) failure = EFBIG;
    if (entry.method == 0) {
      AppendBytes(out, in.data(), size);
      continue;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(size);
    // The end is known only once a read brings nothing, so the last round passes no input and just
    // makes deflate write out what it still holds. An empty source takes this path at once and
    // still yields a valid stream.
    int flush = finished ? Z_FINISH : Z_NO_FLUSH;
    do {
      // All the room reserved up front is offered at once: growing past it
      // moves the bytes one by one, as the allocator constructs each.
      const std::size_t before = out.size();
      const std::size_t spare = out.capacity() - before;
      // avail_out is a uInt, so a larger reserve is offered in pieces. With no spare room left,
      // the buffer grows by 16 KiB.
      const std::size_t room = std::min<std::size_t>(spare > 0 ? spare : kBufferSize, std::numeric_limits<uInt>::max());
      out.resize(before + room);
      z.next_out = out.data() + before;
      z.avail_out = static_cast<uInt>(room);
      if (deflate(&z, flush) == Z_STREAM_ERROR) failure = EIO;
      // Cuts off the part deflate did not fill: with 100 bytes offered and 70 left over, 30 stay.
      // When nothing is left over, more output may be waiting and the loop goes round again.
      out.resize(out.size() - z.avail_out);
    } while (!failure && z.avail_out == 0);
  }
  // Comes before the failure return, so the stream's memory is released on both ways out.
  if (entry.method == 8) deflateEnd(&z);
  if (failure) return failure;
  // Data that does not compress comes out slightly larger than it went in, so the output needs its
  // own check.
  if (out.size() >= kFourGiB) return EFBIG;
  entry.crc32 = static_cast<std::uint32_t>(crc);
  entry.compressedSize = static_cast<std::uint32_t>(out.size());
  entry.uncompressedSize = static_cast<std::uint32_t>(read);
  return 0;
}

}  // namespace

ZipArchive::ZipArchive(const std::string& outputPath) : file_(outputPath, 0666, ReplacingFile::Sync::Yes) {}

bool ZipArchive::Write(const void* data, std::size_t size) {
  if (offset_ + size >= kFourGiB) {
    // Callers take their error from errno, so this refusal has to set it as a failed system call
    // would.
    errno = EFBIG;
    return false;
  }
  if (!WriteAll(file_.fd(), data, size)) return false;
  offset_ += size;
  return true;
}

int ZipArchive::AddFile(const std::string& entryName, const std::string& sourcePath) {
  if (!ok()) return error();
  return Append(PrepareMember(entryName, sourcePath));
}

PreparedMember PrepareMember(const std::string& entryName, const std::string& sourcePath) {
  PreparedMember member;
  // Names come from the work area with "/" between folders; any "\\" is
  // part of a name and stays, so that names that differ stay apart.
  const std::string& name = entryName;
  if (name.empty() || name.size() > kMaxMemberNameBytes) {
    member.error = EINVAL;
    return member;
  }

  // O_NOFOLLOW makes a symbolic link fail to open, so the target's content does not end up in the
  // archive. Size, times and data are then all taken from this one descriptor and describe the
  // same file, even if the path is replaced meanwhile.
  UniqueFd source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!source.valid() || ::fstat(source.get(), &st) != 0) {
    member.error = errno;
    return member;
  }
  const bool executable = ProbeExecutable(source.get(), static_cast<std::uint64_t>(st.st_size));
  ZipFileFacts facts = FactsOf(st, CreationTime(source.get(), st), executable, CurrentUtcOffset());

  // The mimetype goes in stored and without an extra field, as readers of
  // the package format look for it there.
  const bool mimetype = name == kMimetypeName;
  ZipEntryInfo& entry = member.entry;
  // Files whose suffix says they are already compressed are stored, as a second compression would
  // gain little.
  entry.method = (mimetype || HasStoredSuffix(name)) ? 0 : 8;
  entry.dosTime = facts.dosTime;
  entry.externalAttributes = facts.externalAttributes;
  entry.name = name;
  if (!mimetype) {
    entry.localExtra = TimestampExtra(facts, true);
    entry.centralExtra = TimestampExtra(facts, false);
  }
  auto readSome = [fd = source.get()](void* to, std::size_t size) -> long long { return ::read(fd, to, size); };
  // The size from fstat is only a hint. If the file changes while being read, the entry records
  // the bytes actually read.
  member.error = Encode(readSome, entry, member.data, static_cast<std::uint64_t>(st.st_size));
  entry.localFlags = entry.centralFlags = EntryFlags(entry);
  return member;
}

// The local header goes out with its final values at once: the same bytes
// as a provisional header rewritten in place after the data.
int ZipArchive::Append(const PreparedMember& member) {
  if (!ok()) return error();
  // A member that could not be prepared is turned down before anything is written and without
  // touching error_, so Rebuild can leave one out and carry on with the next.
  if (member.error) return member.error;
  if (entries_.size() >= std::numeric_limits<std::uint16_t>::max()) return EFBIG;
  ZipEntryInfo entry = member.entry;
  // Taken before the header is written, while offset_ still marks where this member begins. Write
  // keeps offset_ below 4 GiB, so the cast loses nothing.
  entry.localHeaderOffset = static_cast<std::uint32_t>(offset_);
  auto header = LocalHeader(entry);
  if (!Write(header.data(), header.size()) || !Write(member.data.data(), member.data.size())) return error_ = errno;
  // Added only after header and data are both written, so the directory does not list an
  // incomplete member.
  entries_.push_back(std::move(entry));
  return 0;
}

int ZipArchive::Close() {
  if (!ok()) return error();
  // Must be noted before the central headers go out, since each Write moves offset_; the
  // difference afterwards is the directory's size.
  const std::uint64_t directoryStart = offset_;
  for (const auto& entry : entries_) {
    auto header = CentralHeader(entry);
    if (!Write(header.data(), header.size())) return error_ = errno;
  }
  auto end = EndRecord(entries_.size(), directoryStart, offset_ - directoryStart);
  if (!Write(end.data(), end.size())) return error_ = errno;
  // The commit comes last, once the end record is written, and its result becomes the archive's
  // error state.
  return error_ = file_.Commit();
}

std::string ArchiveInMemory(const std::map<std::string, std::string>& members) {
  // The facts stay zero, so the timestamps in the extra fields do not depend on the clock or on
  // any file.
  ZipFileFacts facts{};
  std::string archive;
  std::vector<ZipEntryInfo> entries;
  for (const auto& [entryName, bytes] : members) {
    const std::string& name = entryName;
    if (name.empty() || name.size() > kMaxMemberNameBytes || entries.size() >= std::numeric_limits<std::uint16_t>::max())
      continue;
    ZipEntryInfo entry;
    entry.method = HasStoredSuffix(name) ? 0 : 8;
    entry.name = name;
    entry.localExtra = TimestampExtra(facts, true);
    entry.centralExtra = TimestampExtra(facts, false);
    std::size_t taken = 0;
    auto readSome = [&, &bytes = bytes](void* to, std::size_t size) -> long long {
      // When all bytes are handed out the size becomes 0, which Encode takes as the end of the
      // data.
      size = std::min(size, bytes.size() - taken);
      std::memcpy(to, bytes.data() + taken, size);
      taken += size;
      return static_cast<long long>(size);
    };
    EncodedBytes data;
    // A member that cannot be encoded is left out before anything is appended, so the offsets of
    // the others stay right.
    if (Encode(readSome, entry, data, bytes.size()) != 0) continue;
    entry.localFlags = entry.centralFlags = EntryFlags(entry);
    // The archive's length before the header is appended is this member's offset.
    entry.localHeaderOffset = static_cast<std::uint32_t>(archive.size());
    auto header = LocalHeader(entry);
    archive.append(header.begin(), header.end());
    archive.append(data.begin(), data.end());
    entries.push_back(std::move(entry));
  }
  const std::size_t directoryStart = archive.size();
  for (const auto& entry : entries) {
    auto header = CentralHeader(entry);
    archive.append(header.begin(), header.end());
  }
  auto end = EndRecord(entries.size(), directoryStart, archive.size() - directoryStart);
  archive.append(end.begin(), end.end());
  return archive;
}

std::vector<std::string> ZipWriter::MemberNames(const std::string& sourceFolder) {
  std::vector<std::string> names = RegularFilesBelow(sourceFolder);
  auto mimetype = std::find(names.begin(), names.end(), kMimetypeName);
  // Moves mimetype to the front and keeps the order of the rest: a, b, mimetype, c becomes
  // mimetype, a, b, c. Readers of the package format expect it as the first entry.
  if (mimetype != names.end()) std::rotate(names.begin(), mimetype, mimetype + 1);
  return names;
}

RebuildResult ZipWriter::Rebuild(const std::string& sourceFolder, const std::string& outputPath,
                                 const std::string& standInFolder, unsigned threads) {
  RebuildResult result;
  ZipArchive archive(outputPath);
  if (!archive.ok()) {
    result.error = archive.error();
    return result;
  }
  std::vector<std::pair<std::string, std::string>> members;  // entry name, source file
  for (const auto& name : MemberNames(sourceFolder)) members.emplace_back(name, sourceFolder + "/" + name);
  const std::size_t salvaged = members.size();
  for (const auto& name : standInFolder.empty() ? std::vector<std::string>{} : RegularFilesBelow(standInFolder)) {
    const auto end = members.begin() + static_cast<std::ptrdiff_t>(salvaged);
    if (std::find_if(members.begin(), end, [&](const auto& m) { return m.first == name; }) == end)
      members.emplace_back(name, standInFolder + "/" + name);
  }
  std::vector<std::uint64_t> sizes;
  for (const auto& [name, source] : members) {
    struct stat st {};
    // The sizes only guide how much is encoded ahead. A file that cannot be examined counts as 0
    // here, and its error shows when it is prepared.
    sizes.push_back(::lstat(source.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
  }
  // Members are encoded in memory ahead of their turn; what waits to be
  // written stays below the largest member plus a fixed margin.
  constexpr std::uint64_t kMargin = 24u << 20;
  const std::uint64_t largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of one thread.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  RunInOrder<PreparedMember>(
      sizes, threads, 2 * threads, largest + kMargin,
      [&](std::size_t i) { return PrepareMember(members[i].first, members[i].second); },
      [&](std::size_t i, PreparedMember& member) {
        // Append writes to the shared archive, so it belongs in this step, which takes members in
        // order; only PrepareMember, which works on its own result, runs ahead.
        int failed = archive.Append(member);
        if (failed == EINVAL) return true;  // a name the format cannot carry is left out
        if (failed) {
          result.error = failed;
          result.failedMember = members[i].first;
        }
        return failed == 0;
      });
  // Returning before Close means that after a failure neither the directory nor the commit
  // happens.
  if (result.error) return result;
  result.error = archive.Close();
  // Counts what was really written, so names left out above are not included.
  result.entries = static_cast<int>(archive.entries().size());
  return result;
}

}  // namespace tessary
