#include "salvage/zip/header_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "salvage/deflate/deflate_probe.h"
#include "salvage/zip/member_name.h"
#include "platform/posix_io.h"

namespace tessary {
namespace {

constexpr std::string_view kSignaturePrefix("PK", 2);
constexpr std::string_view kLocalHeader("PK\x03\x04", 4);
constexpr std::string_view kDirectoryHeader("PK\x01\x02", 4);
constexpr std::string_view kDescriptor("PK\x07\x08", 4);
constexpr std::string_view kEndOfDirectory("PK\x05\x06", 4);
constexpr std::uint16_t kStreamedFlag = 0x0008;
constexpr std::uint64_t kFixedHeaderSize = 30;

// A header's name bytes up to the first NUL.
std::string NameBytes(std::string name) {
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  return name;
}

// The member path of a raw name: its bytes up to the first NUL as text (see
// MemberNameText), with "\" as separator.
std::string PathFromName(const std::string& name) {
  std::string path = MemberNameText(NameBytes(name));
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

HeaderScanner::HeaderScanner(FileReader& reader, const std::atomic<int>& runningFlag)
    : reader_(reader), runningFlag_(runningFlag) {}

// One pass over the file finds both the local headers the walk reads and
// the central-directory records the second witness reads afterwards. The
// walk skips member data, which is searched for directory records only, so
// every offset is looked at once.
void HeaderScanner::Scan(const OnEntry& onEntry) {
  constexpr std::uint64_t kStep = 1 << 20;  // how far one search goes before the stop flag is read again
  std::uint64_t p = 0;
  while (p < reader_.length() && running()) {
    auto hit = reader_.Find(kSignaturePrefix, p, p + kStep + 1);
    if (!hit) {
      p += kStep;
      continue;
    }
    if (SignatureAt(*hit, kDirectoryHeader)) directoryRecords_.push_back(*hit);
    if (!SignatureAt(*hit, kLocalHeader)) {
      p = *hit + 1;
      continue;
    }
    p = ReadHeader(*hit, onEntry);
    NoteDirectoryRecords(*hit + 1, p);
  }
  if (running()) WitnessDirectory(onEntry);
}

bool HeaderScanner::SignatureAt(std::uint64_t offset, std::string_view signature) {
  unsigned char bytes[4];
  return reader_.Read(offset, bytes, sizeof bytes) == sizeof bytes && std::memcmp(bytes, signature.data(), 4) == 0;
}

// Directory records starting in [from, to), the stretch the walk skipped.
void HeaderScanner::NoteDirectoryRecords(std::uint64_t from, std::uint64_t to) {
  while (running()) {
    auto at = reader_.Find(kDirectoryHeader, from, to + kDirectoryHeader.size() - 1);
    if (!at) return;
    directoryRecords_.push_back(*at);
    from = *at + 1;
  }
}

std::uint64_t HeaderScanner::ReadHeader(std::uint64_t offset, const OnEntry& onEntry) {
  unsigned char h[kFixedHeaderSize];
  if (reader_.Read(offset, h, sizeof h) != sizeof h) return offset + 1;  // cut off by the end of the file
  auto u16 = [&](int at) { return static_cast<std::uint16_t>(h[at] | (h[at + 1] << 8)); };
  auto u32 = [&](int at) { return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16); };

  EntryRecord record;
  record.headerOffset = offset;
  record.flags = u16(6);
  record.method = u16(8);
  record.crc32 = u32(14);
  record.crcKnown = true;
  record.compressedSize = u32(18);
  record.uncompressedSize = u32(22);
  const std::uint16_t nameLength = u16(26);
  const std::uint16_t extraLength = u16(28);

  std::string name(nameLength, '\0');
  name.resize(reader_.Read(offset + kFixedHeaderSize, name.data(), nameLength));
  record.rawName = NameBytes(name);
  record.path = PathFromName(name);
  record.dateText = FormatDosDateTime(u16(12), u16(10));
  record.dataOffset = offset + kFixedHeaderSize + nameLength + extraLength;
  // An end-of-central-directory record since the last member closes an
  // archive: what follows is another one.
  if (!walked_.empty() && EndOfDirectoryBetween(previousEnd_, offset)) archiveStarts_.push_back(offset);
  record.archive = static_cast<std::uint32_t>(archiveStarts_.size());

  // Folder entries are left out; an empty file is kept like any other member.
  const bool isFolder = !record.path.empty() && record.path.back() == '\\';
  const bool sized = isFolder || ResolveStreamedSizes(record);
  const bool accepted = sized && !isFolder && !record.path.empty();
  walked_.push_back({offset, record.path, record.archive, record.crc32, record.compressedSize, record.uncompressedSize});
  if (accepted) onEntry(record);
  // The next search starts three bytes before the end of the data, as a
  // header may begin in the last bytes of a cut-short member. Where the end
  // is only a guess (a stream that decoded without any descriptor to confirm
  // it), the data is searched too: damage can make it run over later headers.
  const bool endConfirmed = record.sizeSource == SizeSource::Header || record.crcKnown;
  std::uint64_t end = record.dataOffset + (endConfirmed ? record.compressedSize : 0);
  previousEnd_ = end;
  return end >= offset + 4 ? end - 3 : offset + 1;
}

bool HeaderScanner::EndOfDirectoryBetween(std::uint64_t from, std::uint64_t to) {
  for (auto at = reader_.Find(kEndOfDirectory, from, to); at; at = reader_.Find(kEndOfDirectory, *at + 1, to)) {
    auto disk = reader_.U16(*at + 4), directoryDisk = reader_.U16(*at + 6);
    auto entriesHere = reader_.U16(*at + 8), entries = reader_.U16(*at + 10);
    if (disk && directoryDisk && entriesHere && entries && *disk == 0 && *directoryDisk == 0 && *entriesHere == *entries)
      return true;
  }
  return false;
}

std::uint32_t HeaderScanner::ArchiveAt(std::uint64_t offset) const {
  std::uint32_t archive = 0;
  for (std::uint64_t start : archiveStarts_) archive += start <= offset ? 1 : 0;
  return archive;
}

// Recorded offsets count from their archive's start, which garbage in front
// of it or an archive before it moves: a member the walk did find tells by
// how much.
void HeaderScanner::WitnessDirectory(const OnEntry& onEntry) {
  const std::vector<DirectoryRecord> directory = ReadDirectoryRecords(reader_, directoryRecords_);
  std::map<std::uint64_t, const Walked*> walkedAt;
  for (const Walked& walked : walked_) walkedAt[walked.headerOffset] = &walked;
  std::map<std::uint32_t, std::int64_t> shifts;
  for (const DirectoryRecord& entry : directory) {
    const std::uint32_t archive = ArchiveAt(entry.recordOffset);
    const std::string path = PathFromName(entry.name);
    for (const Walked& walked : walked_)
      if (!shifts.count(archive) && walked.archive == archive && walked.path == path)
        shifts[archive] = static_cast<std::int64_t>(walked.headerOffset) - static_cast<std::int64_t>(entry.headerOffset);
  }
  for (const DirectoryRecord& entry : directory) {
    if (!running()) return;
    const std::uint32_t archive = ArchiveAt(entry.recordOffset);
    const std::string path = PathFromName(entry.name);
    if (path.empty() || path.back() == '\\' || entry.uncompressedSize == 0) continue;
    std::set<std::uint64_t> candidates;
    if (auto shift = shifts.find(archive); shift != shifts.end() && shift->second >= -static_cast<std::int64_t>(entry.headerOffset))
      candidates.insert(static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.headerOffset) + shift->second));
    candidates.insert(entry.headerOffset + (archive == 0 ? 0 : archiveStarts_[archive - 1]));
    bool known = false;
    for (std::uint64_t at : candidates) {
      auto walked = walkedAt.find(at);
      known |= walked != walkedAt.end() && walked->second->crc32 == entry.crc32 &&
               walked->second->compressedSize == entry.compressedSize &&
               walked->second->uncompressedSize == entry.uncompressedSize;
    }
    if (known) continue;  // the walk read this member as recorded
    for (std::uint64_t at : candidates) {
      if (auto record = CheckedDirectoryMember(entry, at)) {
        record->path = path;
        record->rawName = NameBytes(entry.name);
        record->archive = archive;
        onEntry(*record);
        break;
      }
    }
  }
}

// The member's data starts after the local header's name and extra field;
// where the header is too damaged to say how long they are, the directory's
// own lengths are tried.
std::optional<EntryRecord> HeaderScanner::CheckedDirectoryMember(const DirectoryRecord& entry, std::uint64_t headerOffset) {
  const std::uint64_t named = headerOffset + kFixedHeaderSize + entry.name.size();
  std::set<std::uint64_t> dataOffsets{named + entry.extraLength, named};
  auto localName = reader_.U16(headerOffset + 26), localExtra = reader_.U16(headerOffset + 28);
  if (localName && localExtra && *localName == entry.name.size()) dataOffsets.insert(named + *localExtra);
  for (std::uint64_t dataOffset : dataOffsets) {
    if (!DataMatches(entry, dataOffset)) continue;
    EntryRecord record;
    record.dateText = FormatDosDateTime(entry.dosDate, entry.dosTime);
    record.compressedSize = entry.compressedSize;
    record.uncompressedSize = entry.uncompressedSize;
    record.dataOffset = dataOffset;
    record.headerOffset = headerOffset;
    record.method = entry.method;
    record.flags = entry.flags;
    record.crc32 = entry.crc32;
    record.crcKnown = true;
    record.sizeSource = SizeSource::CentralDirectory;
    return record;
  }
  return std::nullopt;
}

bool HeaderScanner::DataMatches(const DirectoryRecord& entry, std::uint64_t dataOffset) {
  if (dataOffset + entry.compressedSize > reader_.length()) return false;
  if (entry.method == 0)
    return entry.compressedSize == entry.uncompressedSize && StoredCrc(dataOffset, entry.compressedSize) == entry.crc32;
  if (entry.method != 8) return false;
  DeflateProbe probe = ProbeDeflateStream(reader_, dataOffset, dataOffset + entry.compressedSize);
  return probe.ended && probe.produced == entry.uncompressedSize && probe.crc32 == entry.crc32;
}

bool HeaderScanner::ResolveStreamedSizes(EntryRecord& record) {
  if (record.compressedSize != 0 || record.uncompressedSize != 0) return true;
  const bool deflated = record.method == 8;
  const bool streamedStore = record.method == 0 && (record.flags & kStreamedFlag);
  if (!deflated && !streamedStore) return record.method == 0;  // a stored empty file

  std::uint64_t nextHeader = reader_.length();
  if (TakeSignedDescriptorBeforeHeader(record, nextHeader)) return true;
  if (deflated) return TakeDeflateStream(record, reader_.length());
  if (TakeUnsignedDescriptorBefore(record, nextHeader)) return true;
  // No descriptor at all: the stored data runs up to the next header.
  record.compressedSize = record.uncompressedSize = static_cast<std::uint32_t>(nextHeader - record.dataOffset);
  record.crcKnown = false;
  record.sizeSource = SizeSource::NextHeader;
  return true;
}

// A signed descriptor counts only where its compressed size is exactly the
// distance from the data's start, so a stray signature in the data is passed
// by. One search looks for both signatures: it ends at a fitting descriptor
// or at the next local header (noted in `nextHeader`), whichever comes first,
// so the last member before a long stretch of other bytes does not search
// that stretch to the file's end.
bool HeaderScanner::TakeSignedDescriptorBeforeHeader(EntryRecord& record, std::uint64_t& nextHeader) {
  for (std::uint64_t from = record.dataOffset; running();) {
    auto at = reader_.Find(kSignaturePrefix, from, reader_.length());
    if (!at) return false;
    if (SignatureAt(*at, kLocalHeader)) {
      nextHeader = *at;
      return false;
    }
    if (SignatureAt(*at, kDescriptor) && TakeDescriptorAt(record, *at)) return true;
    from = *at + 1;
  }
  return false;
}

bool HeaderScanner::TakeDescriptorAt(EntryRecord& record, std::uint64_t at) {
  auto crc = reader_.U32(at + 4), csize = reader_.U32(at + 8), usize = reader_.U32(at + 12);
  if (!csize || !usize || !crc || *csize != at - record.dataOffset) return false;
  if (record.method == 0 && (*usize != *csize || StoredCrc(record.dataOffset, *csize) != *crc)) return false;
  record.crc32 = *crc;
  record.compressedSize = *csize;
  record.uncompressedSize = *usize;
  record.sizeSource = SizeSource::Descriptor;
  return true;
}

bool HeaderScanner::TakeUnsignedDescriptorBefore(EntryRecord& record, std::uint64_t end) {
  if (end < record.dataOffset + 12) return false;
  const std::uint64_t at = end - 12;
  auto crc = reader_.U32(at), csize = reader_.U32(at + 4), usize = reader_.U32(at + 8);
  if (!crc || *csize != at - record.dataOffset || *usize != *csize) return false;
  if (StoredCrc(record.dataOffset, *csize) != *crc) return false;
  record.crc32 = *crc;
  record.compressedSize = record.uncompressedSize = *csize;
  record.sizeSource = SizeSource::Descriptor;
  return true;
}

// Without a usable descriptor the Deflate stream itself tells where the
// member ends; a descriptor right after it, signed or not, confirms the CRC.
bool HeaderScanner::TakeDeflateStream(EntryRecord& record, std::uint64_t limit) {
  DeflateProbe probe = ProbeDeflateStream(reader_, record.dataOffset, limit);
  if (probe.consumed == 0 || (probe.produced == 0 && !probe.ended)) return false;
  record.compressedSize = static_cast<std::uint32_t>(probe.consumed);
  record.uncompressedSize = static_cast<std::uint32_t>(probe.produced);
  record.crc32 = probe.crc32;
  record.crcKnown = false;
  record.sizeSource = probe.ended ? SizeSource::DeflateStream : SizeSource::BrokenStream;
  if (!probe.ended) return true;
  std::uint64_t after = record.dataOffset + probe.consumed;
  auto sig = reader_.U32(after);
  std::uint64_t fields = (sig && *sig == 0x08074b50) ? after + 4 : after;
  auto crc = reader_.U32(fields), csize = reader_.U32(fields + 4), usize = reader_.U32(fields + 8);
  if (crc && *csize == probe.consumed && *usize == probe.produced) record.crcKnown = *crc == probe.crc32;
  return true;
}

std::uint32_t HeaderScanner::StoredCrc(std::uint64_t offset, std::uint64_t size) {
  std::vector<unsigned char> chunk(65536);
  uLong crc = crc32(0, nullptr, 0);
  while (size > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk.size()));
    std::size_t got = reader_.Read(offset, chunk.data(), want);
    if (got == 0) break;
    crc = crc32(crc, chunk.data(), static_cast<uInt>(got));
    offset += got;
    size -= got;
  }
  return static_cast<std::uint32_t>(crc);
}

namespace {

std::string NotAFileText(const std::string& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)                     ? "a folder"
                     : S_ISFIFO(mode)                  ? "a named pipe (FIFO)"
                     : S_ISSOCK(mode)                  ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode)  ? "a device"
                                                       : "not a regular file";
  return EscapeMarkup(path) + " is " + kind + ", not a drawing file; it was skipped.";
}

}  // namespace

bool ScanLocalHeaders(SalvageView& view, const std::string& path, const std::atomic<int>& runningFlag) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; only
  // a regular file is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  const bool opened = fd.valid() && ::fstat(fd.get(), &st) == 0;
  if (!opened && errno == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    view.ShowMessage(NotAFileText(path, st.st_mode), MessageStyle::Notice, false);
    return false;
  }
  if (!opened) {
    view.ShowMessage(path + ": " + SystemErrorText(errno), MessageStyle::Notice, false);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    view.ShowMessage(NotAFileText(path, st.st_mode), MessageStyle::Notice, false);
    return false;
  }
  view.AppendLog(path + " file is open....\r\n", LogColour::Black);
  FileReader reader(fd.get(), static_cast<std::uint64_t>(st.st_size));
  HeaderScanner scanner(reader, runningFlag);
  scanner.Scan([&](const EntryRecord& record) { view.AddScanRow(record); });
  if (!scanner.laterArchives().empty())
    view.AppendLog(path + " second archive found at byte " + std::to_string(scanner.laterArchives().front()) +
                       "....\r\n",
                   LogColour::Black);
  view.AppendLog(path + " file is extracted....\r\n", LogColour::Black);
  fd.reset();
  view.AppendLog(path + " file is closed....\r\n", LogColour::Black);
  return true;
}

std::string FormatDosDateTime(std::uint16_t dosDate, std::uint16_t dosTime) {
  static const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  int year = 1980 + (dosDate >> 9), month = (dosDate >> 5) & 0x0f, day = dosDate & 0x1f;
  int hour = dosTime >> 11, minute = (dosTime >> 5) & 0x3f, second = (dosTime & 0x1f) * 2;
  // Zeller-style weekday (Sakamoto); months outside 1..12 give no name.
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const bool validMonth = month >= 1 && month <= 12;
  int y = year - (validMonth && month < 3 ? 1 : 0);
  int weekday = validMonth ? (y + y / 4 - y / 100 + y / 400 + kOffsets[month - 1] + day) % 7 : 0;
  int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char text[96];
  std::snprintf(text, sizeof text, "%s, %s %02d, %d %02d:%02d:%02d %s ", validMonth ? kWeekdays[weekday] : "?",
                validMonth ? kMonths[month - 1] : "?", day, year, hour12, minute, second, hour < 12 ? "AM" : "PM");
  return text;
}

}  // namespace tessary
