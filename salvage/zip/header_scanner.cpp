// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/zip/header_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/posix_io.h"
#include "salvage/deflate/deflate_probe.h"
#include "salvage/zip/member_name.h"
#include "salvage/zip/zip_format.h"
#include "platform/little_endian.h"

namespace tessary {
namespace {

// A header's name bytes up to the first NUL.
std::string NameBytes(std::string name) {
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  return name;
}

// The member path of a raw name: its bytes as text (see MemberNameText),
// with "\" as separator.
std::string PathFromName(const std::string& name) {
  std::string path = MemberNameText(name);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The name a directory record gives, its Unicode path field honoured.
std::string DirectoryName(const DirectoryRecord& entry) {
  return UnicodePathName(entry.extra, entry.name).value_or(NameBytes(entry.name));
}

Witness WitnessOf(const DirectoryRecord& entry) {
  return {WitnessKind::DirectoryRecord, entry.recordOffset, entry.name, entry.method, entry.flags,
          entry.crc32, entry.compressedSize, entry.uncompressedSize};
}

}  // namespace

HeaderScanner::HeaderScanner(FileReader& reader, const std::atomic<int>& runningFlag)
    : reader_(reader), runningFlag_(runningFlag) {}

// One pass over the file finds both the local headers the walk reads and
// the central-directory records the second witness reads afterwards. The
// walk passes over member data only where its end is confirmed, and that
// data is searched for directory records only, so every offset is looked at
// once.
std::vector<EntryRecord> HeaderScanner::Scan() {
  constexpr std::uint64_t kStep = 1 << 20;  // how far one search goes before the stop flag is read again
  std::uint64_t p = 0;
  while (p < reader_.length() && running()) {
    auto hit = reader_.Find(zip::kSignaturePrefix, p, p + kStep + 1);
    if (!hit) {
      p += kStep;
      continue;
    }
    if (SignatureAt(*hit, zip::kDirectoryRecordSignature)) directoryRecords_.push_back(*hit);
    if (!SignatureAt(*hit, zip::kLocalHeaderSignature)) {
      p = *hit + 1;
      continue;
    }
    p = ReadHeader(*hit);
    NoteDirectoryRecords(*hit + 1, p);
  }
  if (running()) WitnessDirectory();
  MarkFoldersByTheirMembers();
  std::vector<EntryRecord> records;
  for (Walked& walked : walked_) {
    if (walked.folder) folderHeaders_.push_back(walked.record.headerOffset);
    if (!walked.folder) records.push_back(std::move(walked.record));
  }
  for (EntryRecord& record : directoryOnly_) records.push_back(std::move(record));
  return records;
}

bool HeaderScanner::SignatureAt(std::uint64_t offset, std::string_view signature) {
  unsigned char bytes[4];
  return reader_.Read(offset, bytes, sizeof bytes) == sizeof bytes && std::memcmp(bytes, signature.data(), 4) == 0;
}

// Whether a member's data may end at `offset`: another record starts there,
// or the file ends.
bool HeaderScanner::RecordOrEndAt(std::uint64_t offset) {
  if (offset == reader_.length()) return true;
  for (std::string_view signature : {zip::kLocalHeaderSignature, zip::kDirectoryRecordSignature, zip::kDescriptorSignature,
                                     zip::kEndOfDirectorySignature, zip::kZip64EndSignature})
    if (SignatureAt(offset, signature)) return true;
  return false;
}

// Directory records starting in [from, to), the stretch the walk skipped.
void HeaderScanner::NoteDirectoryRecords(std::uint64_t from, std::uint64_t to) {
  while (running()) {
    auto at = reader_.Find(zip::kDirectoryRecordSignature, from, to + zip::kDirectoryRecordSignature.size() - 1);
    if (!at) return;
    directoryRecords_.push_back(*at);
    insideData_.insert(*at);
    from = *at + 1;
  }
}

std::uint64_t HeaderScanner::ReadHeader(std::uint64_t offset) {
  namespace field = zip::local;
  unsigned char h[field::kFixedSize];
  if (reader_.Read(offset, h, sizeof h) != sizeof h) return offset + 1;  // cut off by the end of the file

  EntryRecord record;
  record.headerOffset = offset;
  record.flags = LittleEndian16(h + field::kFlags);
  record.method = LittleEndian16(h + field::kMethod);
  record.crc32 = LittleEndian32(h + field::kCrc32);
  record.crcKnown = true;
  record.compressedSize = LittleEndian32(h + field::kCompressedSize);
  record.uncompressedSize = LittleEndian32(h + field::kUncompressedSize);
  record.encrypted = record.flags & (zip::kFlagEncrypted | zip::kFlagStrongEncryption);
  const std::uint16_t nameLength = LittleEndian16(h + field::kNameLength);
  const std::uint16_t extraLength = LittleEndian16(h + field::kExtraLength);

  std::string name(nameLength, '\0');
  name.resize(reader_.Read(offset + field::kFixedSize, name.data(), nameLength));
  std::string extra(extraLength, '\0');
  extra.resize(reader_.Read(offset + field::kFixedSize + nameLength, extra.data(), extraLength));
  record.rawName = NameBytes(name);
  record.witnesses.push_back({WitnessKind::LocalHeader, offset, record.rawName, record.method, record.flags,
                              record.crc32, record.compressedSize, record.uncompressedSize});
  if (auto unicode = UnicodePathName(extra, name)) {
    record.witnesses.push_back({WitnessKind::UnicodePath, offset, *unicode});
    record.rawName = *unicode;
  }
  record.path = PathFromName(record.rawName);
  record.dataOffset = offset + field::kFixedSize + nameLength + extraLength;
  // An end-of-central-directory record since the last member closes an
  // archive: what follows is another one.
  if (!walked_.empty() && EndOfDirectoryBetween(previousEnd_, offset)) archiveStarts_.push_back(offset);
  record.archive = static_cast<std::uint32_t>(archiveStarts_.size());

  const bool folder = !record.path.empty() && record.path.back() == '\\';
  if (!folder && !ResolveSizes(record)) return offset + 1;
  const std::uint64_t end = record.dataOffset + (folder ? 0 : record.compressedSize);
  const bool measured = record.sizeSource != SizeSource::Header && record.sizeSource != SizeSource::NextHeader;
  const bool confirmed = measured || RecordOrEndAt(end);
  const std::uint64_t dataOffset = record.dataOffset;
  if (!record.path.empty()) walked_.push_back({std::move(record), folder});
  previousEnd_ = end;
  // Where nothing confirms the end, the data is searched too: the claim may
  // be wrong. Otherwise the next search starts three bytes before the end of
  // the data, as a header may begin in the last bytes of a cut-short member.
  if (!confirmed) return dataOffset;
  return end >= offset + 4 ? end - 3 : offset + 1;
}

bool HeaderScanner::EndOfDirectoryBetween(std::uint64_t from, std::uint64_t to) {
  namespace field = zip::end_of_directory;
  for (auto at = reader_.Find(zip::kEndOfDirectorySignature, from, to); at;
       at = reader_.Find(zip::kEndOfDirectorySignature, *at + 1, to)) {
    auto disk = reader_.U16(*at + field::kDisk), directoryDisk = reader_.U16(*at + field::kDirectoryDisk);
    auto entriesHere = reader_.U16(*at + field::kEntriesOnDisk), entries = reader_.U16(*at + field::kEntries);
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
// of it or an archive before it moves: a member the walk did find under the
// same name tells by how much.
namespace {

bool HasDirectoryWitness(const EntryRecord& record) {
  return std::any_of(record.witnesses.begin(), record.witnesses.end(),
                     [](const Witness& w) { return w.kind == WitnessKind::DirectoryRecord; });
}

}  // namespace

void HeaderScanner::WitnessDirectory() {
  const std::vector<DirectoryRecord> directory = ReadDirectoryRecords(reader_, directoryRecords_);
  std::map<std::uint64_t, std::size_t> walkedAt;
  std::map<std::pair<std::uint32_t, std::string>, std::uint64_t> firstByName;
  std::map<std::pair<std::uint32_t, std::string>, std::vector<std::size_t>> walkedByName;
  std::set<std::string> named;
  for (std::size_t i = 0; i < walked_.size(); ++i) {
    const EntryRecord& record = walked_[i].record;
    walkedAt.emplace(record.headerOffset, i);
    firstByName.emplace(std::make_pair(record.archive, record.rawName), record.headerOffset);
    walkedByName[{record.archive, record.rawName}].push_back(i);
    named.insert(record.rawName);
  }
  std::vector<std::int64_t> shifts(archiveStarts_.size() + 1, 0);
  std::vector<bool> shifted(shifts.size(), false);
  for (const DirectoryRecord& entry : directory) {
    const std::uint32_t archive = ArchiveAt(entry.recordOffset);
    auto first = firstByName.find({archive, DirectoryName(entry)});
    if (shifted[archive] || first == firstByName.end()) continue;
    shifts[archive] = static_cast<std::int64_t>(first->second) - static_cast<std::int64_t>(entry.headerOffset);
    shifted[archive] = true;
  }
  for (const DirectoryRecord& entry : directory) {
    if (!running()) return;
    const std::uint32_t archive = ArchiveAt(entry.recordOffset);
    const std::vector<std::uint64_t> candidates = HeaderCandidates(entry, archive, shifts);
    bool reconciled = false;
    for (std::uint64_t at : candidates) {
      auto walked = walkedAt.find(at);
      if (reconciled || walked == walkedAt.end()) continue;
      Reconcile(walked_[walked->second], entry);
      reconciled = true;
    }
    const std::string name = DirectoryName(entry);
    // Bytes lost or put in before a member move it from where the directory
    // says; a name only one member of the archive has still tells which.
    const auto sameName = walkedByName.find({archive, name});
    if (!reconciled && sameName != walkedByName.end() && sameName->second.size() == 1 &&
        !HasDirectoryWitness(walked_[sameName->second.front()].record)) {
      Reconcile(walked_[sameName->second.front()], entry);
      reconciled = true;
    }
    if (reconciled || entry.IsFolder() || named.count(name)) continue;
    std::optional<EntryRecord> record;
    for (std::uint64_t at : candidates)
      if (!record) record = CheckedDirectoryMember(entry, at);
    // A record within the data of a member whose end a record confirms, and
    // whose own data is nowhere, is bytes of that data (a picture may hold
    // anything), not a witness.
    if (!record && insideData_.count(entry.recordOffset)) continue;
    if (!record) {
      // Its data is nowhere to be found, yet the member was there: it is
      // listed, and lost.
      record = EntryRecord{};
      record->headerOffset = candidates.empty() ? 0 : candidates.front();
      record->dataFound = false;
      record->sizeSource = SizeSource::CentralDirectory;
      record->compressedSize = entry.compressedSize;
      record->uncompressedSize = entry.uncompressedSize;
      record->crc32 = entry.crc32;
      record->crcKnown = true;
    }
    record->rawName = name;
    record->path = PathFromName(name);
    record->archive = archive;
    record->witnesses.push_back(WitnessOf(entry));
    named.insert(name);
    directoryOnly_.push_back(std::move(*record));
  }
}

std::vector<std::uint64_t> HeaderScanner::HeaderCandidates(const DirectoryRecord& entry, std::uint32_t archive,
                                                           const std::vector<std::int64_t>& shifts) const {
  std::vector<std::uint64_t> candidates;
  const std::int64_t shifted = static_cast<std::int64_t>(entry.headerOffset) + shifts[archive];
  if (shifted >= 0) candidates.push_back(static_cast<std::uint64_t>(shifted));
  const std::uint64_t fromStart = entry.headerOffset + (archive == 0 ? 0 : archiveStarts_[archive - 1]);
  if (candidates.empty() || candidates.front() != fromStart) candidates.push_back(fromStart);
  return candidates;
}

// A directory record of a member the walk found: its CRC-32, name and folder
// mark join the walk's witnesses. Where the walk could only guess where the
// data ends, the recorded sizes are taken when a record follows there.
void HeaderScanner::Reconcile(Walked& walked, const DirectoryRecord& entry) {
  EntryRecord& record = walked.record;
  record.witnesses.push_back(WitnessOf(entry));
  if (entry.IsFolder()) walked.folder = true;
  if (!record.crcKnown) {
    record.crc32 = entry.crc32;
    record.crcKnown = true;
  } else if (entry.crc32 != record.crc32) {
    record.otherCrc = entry.crc32;
  }
  const std::string name = DirectoryName(entry);
  if (name != record.rawName) record.otherName = name;
  const bool guessed = record.sizeSource == SizeSource::BrokenStream || record.sizeSource == SizeSource::NextHeader;
  if (guessed && RecordOrEndAt(record.dataOffset + entry.compressedSize)) {
    record.compressedSize = entry.compressedSize;
    record.uncompressedSize = entry.uncompressedSize;
    record.sizeSource = SizeSource::CentralDirectory;
  }
}

// A zero-length member whose name other members continue as a folder is a
// folder, however it is marked.
void HeaderScanner::MarkFoldersByTheirMembers() {
  std::set<std::string> folders;
  for (const Walked& walked : walked_) {
    const std::string& name = walked.record.rawName;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      folders.insert(name.substr(0, slash));
  }
  for (EntryRecord& record : directoryOnly_) {
    const std::string& name = record.rawName;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      folders.insert(name.substr(0, slash));
  }
  // An empty member named as the folder others lie in is that folder, be it
  // walked or known to the directory alone: no file may take a folder's name.
  const auto namesAFolder = [&folders](const EntryRecord& record) {
    return record.uncompressedSize == 0 && record.compressedSize <= 2 && folders.count(record.rawName) > 0;
  };
  for (Walked& walked : walked_)
    if (namesAFolder(walked.record)) walked.folder = true;
  std::erase_if(directoryOnly_, namesAFolder);
}

// The member's data starts after the local header's name and extra field;
// where the header is too damaged to say how long they are, the directory's
// own lengths are tried.
std::optional<EntryRecord> HeaderScanner::CheckedDirectoryMember(const DirectoryRecord& entry, std::uint64_t headerOffset) {
  namespace field = zip::local;
  const std::uint64_t named = headerOffset + field::kFixedSize + entry.name.size();
  std::set<std::uint64_t> dataOffsets{named + entry.extraLength, named};
  auto localName = reader_.U16(headerOffset + field::kNameLength), localExtra = reader_.U16(headerOffset + field::kExtraLength);
  if (localName && localExtra && *localName == entry.name.size()) dataOffsets.insert(named + *localExtra);
  for (std::uint64_t dataOffset : dataOffsets) {
    if (!DataMatches(entry, dataOffset)) continue;
    EntryRecord record;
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
  if (entry.method == zip::kStored)
    return entry.compressedSize == entry.uncompressedSize && StoredCrc(dataOffset, entry.compressedSize) == entry.crc32;
  if (entry.method != zip::kDeflated) return false;
  DeflateProbe probe = ProbeDeflateStream(reader_, dataOffset, dataOffset + entry.compressedSize);
  return probe.ended && probe.produced == entry.uncompressedSize && probe.crc32 == entry.crc32;
}

// A header's sizes are a claim: it holds where a record (or the file's end)
// follows the data it measures out. Otherwise the data is measured: a
// Deflate stream by where it ends, stored bytes by the length whose CRC-32
// matches.
bool HeaderScanner::ResolveSizes(EntryRecord& record) {
  if (record.compressedSize == 0 && record.uncompressedSize == 0) return ResolveStreamedSizes(record);
  if (record.encrypted || RecordOrEndAt(record.dataOffset + record.compressedSize)) return true;
  if (record.method == zip::kDeflated) return TakeDeflateStream(record, reader_.length());
  if (record.method == zip::kStored) return MeasureStoredData(record);
  return true;
}

bool HeaderScanner::ResolveStreamedSizes(EntryRecord& record) {
  const bool deflated = record.method == zip::kDeflated;
  const bool streamedStore = record.method == zip::kStored && (record.flags & zip::kFlagDescriptor);
  if (!deflated && !streamedStore) return record.method == zip::kStored;  // a stored empty file
  // A streamed header's CRC-32 field is 0 by design; one that is not was
  // written by a tool that knew it, and stays a witness.
  record.crcKnown = record.crc32 != 0;

  std::uint64_t nextHeader = reader_.length();
  if (TakeSignedDescriptorBeforeHeader(record, nextHeader)) return true;
  if (deflated) return TakeDeflateStream(record, reader_.length());
  if (TakeUnsignedDescriptorBefore(record, nextHeader)) return true;
  // No descriptor at all: the stored data runs up to the next header.
  record.compressedSize = record.uncompressedSize = static_cast<std::uint32_t>(nextHeader - record.dataOffset);
  record.sizeSource = SizeSource::NextHeader;
  return true;
}

// Stored data whose claimed length no record follows: the uncompressed
// size, or the stretch up to the next record, whichever the CRC-32 takes.
bool HeaderScanner::MeasureStoredData(EntryRecord& record) {
  std::uint64_t next = reader_.length();
  for (std::uint64_t from = record.dataOffset; running();) {
    auto at = reader_.Find(zip::kSignaturePrefix, from, reader_.length());
    if (!at) break;
    if (RecordOrEndAt(*at)) {
      next = *at;
      break;
    }
    from = *at + 1;
  }
  const std::uint64_t claimed = record.uncompressedSize;
  if (record.dataOffset + claimed <= reader_.length() && StoredCrc(record.dataOffset, claimed) == record.crc32) {
    record.compressedSize = record.uncompressedSize;
    return true;
  }
  record.compressedSize = record.uncompressedSize = static_cast<std::uint32_t>(next - record.dataOffset);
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
    auto at = reader_.Find(zip::kSignaturePrefix, from, reader_.length());
    if (!at) return false;
    if (SignatureAt(*at, zip::kLocalHeaderSignature)) {
      nextHeader = *at;
      return false;
    }
    if (SignatureAt(*at, zip::kDescriptorSignature) && TakeDescriptorAt(record, *at)) return true;
    from = *at + 1;
  }
  return false;
}

bool HeaderScanner::TakeDescriptorAt(EntryRecord& record, std::uint64_t at) {
  namespace field = zip::descriptor;
  const std::uint64_t fields = at + zip::kDescriptorSignature.size();
  auto crc = reader_.U32(fields + field::kCrc32), csize = reader_.U32(fields + field::kCompressedSize),
       usize = reader_.U32(fields + field::kUncompressedSize);
  if (!csize || !usize || !crc || *csize != at - record.dataOffset) return false;
  // Stored bytes between equal sizes must match the CRC-32, or a stray
  // signature in them would end them early. Unequal sizes say the data was
  // never stored: the method field is the damaged witness, and the CRC-32
  // decides later how the data reads.
  if (record.method == zip::kStored && *usize == *csize && StoredCrc(record.dataOffset, *csize) != *crc) return false;
  if (record.crcKnown && record.crc32 != *crc) record.otherCrc = record.crc32;
  record.crc32 = *crc;
  record.crcKnown = true;
  record.compressedSize = *csize;
  record.uncompressedSize = *usize;
  record.sizeSource = SizeSource::Descriptor;
  record.witnesses.push_back({WitnessKind::Descriptor, at, {}, 0, 0, *crc, *csize, *usize});
  return true;
}

bool HeaderScanner::TakeUnsignedDescriptorBefore(EntryRecord& record, std::uint64_t end) {
  namespace field = zip::descriptor;
  if (end < record.dataOffset + field::kFieldsSize) return false;
  const std::uint64_t at = end - field::kFieldsSize;
  auto crc = reader_.U32(at + field::kCrc32), csize = reader_.U32(at + field::kCompressedSize),
       usize = reader_.U32(at + field::kUncompressedSize);
  if (!crc || *csize != at - record.dataOffset || *usize != *csize) return false;
  if (StoredCrc(record.dataOffset, *csize) != *crc) return false;
  record.crc32 = *crc;
  record.crcKnown = true;
  record.compressedSize = record.uncompressedSize = *csize;
  record.sizeSource = SizeSource::Descriptor;
  record.witnesses.push_back({WitnessKind::Descriptor, at, {}, 0, 0, *crc, *csize, *usize});
  return true;
}

// The Deflate stream itself tells where the member ends; a descriptor right
// after it, signed or not, is one more witness of its CRC-32. Without any,
// the CRC-32 of what decoded is noted but proves nothing.
bool HeaderScanner::TakeDeflateStream(EntryRecord& record, std::uint64_t limit) {
  DeflateProbe probe = ProbeDeflateStream(reader_, record.dataOffset, limit);
  if (probe.consumed == 0 || (probe.produced == 0 && !probe.ended)) return false;
  record.compressedSize = static_cast<std::uint32_t>(probe.consumed);
  record.uncompressedSize = static_cast<std::uint32_t>(probe.produced);
  if (!record.crcKnown) record.crc32 = probe.crc32;
  record.sizeSource = probe.ended ? SizeSource::DeflateStream : SizeSource::BrokenStream;
  if (!probe.ended) return true;
  namespace field = zip::descriptor;
  const std::uint64_t after = record.dataOffset + probe.consumed;
  const std::uint64_t fields = SignatureAt(after, zip::kDescriptorSignature) ? after + 4 : after;
  auto crc = reader_.U32(fields + field::kCrc32), csize = reader_.U32(fields + field::kCompressedSize),
       usize = reader_.U32(fields + field::kUncompressedSize);
  if (!crc || *csize != probe.consumed || *usize != probe.produced) return true;
  record.witnesses.push_back({WitnessKind::Descriptor, after, {}, 0, 0, *crc, *csize, *usize});
  if (!record.crcKnown) {
    record.crc32 = *crc;
    record.crcKnown = true;
  } else if (*crc != record.crc32) {
    record.otherCrc = *crc;
  }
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

}  // namespace tessary
