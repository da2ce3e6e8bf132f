// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/file_salvage.h"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>

#include "salvage/member_restoration.h"
#include "salvage/member_verdict.h"
#include "salvage/name_choice.h"
#include "salvage/odf/package_repair.h"
#include "salvage/odf/part_names.h"
#include "salvage/picture/partial_picture.h"
#include "salvage/zip/member_name.h"
#include "salvage/zip/member_path.h"
#include "salvage/zip/zip_format.h"
#include "platform/posix_io.h"
#include "salvage/type_clue_sink.h"
#include "salvage/work_area_sink.h"
#include "salvage/xml/xml_repair.h"

namespace tessary {
namespace {

// The copy of a name the sink holds.
struct HeldCopy {
  std::uint32_t archive;
  bool verified;
  std::size_t reportIndex;
};

bool FromDirectory(const EntryRecord& record) { return record.sizeSource == SizeSource::CentralDirectory; }

// Whether a copy of a name already held may give way; `verified` is the new
// copy's outcome when known.
bool GivesWay(const HeldCopy& held, const EntryRecord& record, bool verified) {
  if (held.verified && FromDirectory(record)) return false;
  if (held.archive == record.archive) return true;  // within one archive the later copy wins
  return !held.verified && verified;
}

template <typename Bytes>
std::uint32_t Crc(const Bytes& bytes) {
  return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Members are placed under their names' own bytes, so that the rebuilt name
// is the same (and a UTF-8 name shows as itself), unless the package's
// evidence names them otherwise: the parts OpenDocument defines first, then
// also the files the manifest lists, as far as it can be read.
std::vector<std::string> NameMembers(std::vector<EntryRecord>& records, int damagedFd) {
  std::set<std::string> listed = DefinedPartNames();
  std::vector<std::string> notes = ChooseNames(records, listed);
  for (const EntryRecord& record : records) {
    if (record.rawName != "META-INF/manifest.xml") continue;
    StringWriter manifest;
    ExtractMember(record, damagedFd, manifest);
    for (std::string& path : ManifestFullPaths(manifest.bytes())) listed.insert(std::move(path));
  }
  const std::vector<std::string> more = ChooseNames(records, listed);
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (notes[i].empty()) notes[i] = more[i];
  return notes;
}

bool HasCrcWitness(const EntryRecord& record) { return record.crcKnown || record.otherCrc.has_value(); }

// The data as read is the member: a CRC-32 a witness recorded proves it,
// or it is empty and every witness says so.
bool Proven(const EntryRecord& record, const ExtractEvidence& read) {
  if (read.produced == 0) return read.complete && WitnessesSayEmpty(record);
  return CrcWitnessed(record, read.crc32);
}

// Data read cleanly to its end that nothing proves is kept, in part: where
// no witness holds a CRC-32 at all, or where one lone witness holds the only
// CRC-32 and its size agrees with the data (the CRC-32 field may be the
// damaged byte). A CRC-32 that two witnesses agree on says the data is.
bool Unproven(const EntryRecord& record, const ExtractEvidence& read) {
  if (!read.complete || read.produced == 0) return false;
  if (!HasCrcWitness(record)) return true;
  std::size_t crcWitnesses = 0;
  bool sizeWitnessed = false;
  for (const Witness& witness : record.witnesses) {
    if (witness.kind == WitnessKind::UnicodePath) continue;
    crcWitnesses += witness.crc32 == 0 ? 0 : 1;
    sizeWitnessed |= witness.uncompressedSize == read.produced;
  }
  return crcWitnesses == 1 && !record.otherCrc && sizeWitnessed;
}

bool Mendable(const EntryRecord& record) { return record.dataFound && !record.encrypted; }

// Keeps nothing: a trial read only wants the CRC-32 of what decodes.
class DiscardWriter : public MemberWriter {
 public:
  bool Write(const void*, std::size_t) override { return true; }
  bool Commit() override { return true; }
};

// Holds a member's bytes while they may be a picture's, up to
// kMaxHeldPicture; refusing the rest stops the decoding.
class PictureHold : public MemberWriter {
 public:
  bool Write(const void* data, std::size_t size) override {
    if (size > kMaxHeldPicture - bytes_.size()) {
      tooLarge_ = true;
      return false;
    }
    bytes_.append(static_cast<const char*>(data), size);
    return MayBeginLikePicture(std::string_view(bytes_).substr(0, 8));
  }
  bool Commit() override { return true; }
  // The bytes as far as they decoded, when they begin like a PNG or a JPEG.
  std::optional<std::string_view> picture() const {
    if (tooLarge_ || !BeginsLikePicture(bytes_)) return std::nullopt;
    return std::string_view(bytes_);
  }

 private:
  std::string bytes_;
  bool tooLarge_ = false;
};

// The method and the encryption flag a header claims are witnesses too.
// Where the data does not prove out as claimed, it is read as another
// witness's method says, or as the other of stored and deflated, and as not
// encrypted; the CRC-32 decides.
std::optional<EntryRecord> ProvenReading(const EntryRecord& record, int fd) {
  if (!record.dataFound || !HasCrcWitness(record)) return std::nullopt;
  std::vector<std::uint16_t> methods{record.method};
  for (const Witness& witness : record.witnesses) methods.push_back(witness.method);
  methods.insert(methods.end(), {zip::kStored, zip::kDeflated});
  std::set<std::uint16_t> tried;
  for (std::uint16_t method : methods) {
    if (!tried.insert(method).second || (method == record.method && !record.encrypted)) continue;
    EntryRecord other = record;
    other.method = method;
    other.encrypted = false;
    DiscardWriter discard;
    if (Proven(other, ExtractMember(other, fd, discard))) return other;
  }
  return std::nullopt;
}

std::string ReadingNote(const EntryRecord& claimed, const EntryRecord& proven) {
  auto name = [](std::uint16_t method) {
    return method == zip::kStored ? std::string("stored") : method == zip::kDeflated ? std::string("deflated")
                                                                                       : "method " + std::to_string(method);
  };
  if (claimed.method != proven.method)
    return "read as " + name(proven.method) + ", not " + name(claimed.method) + " as its header says; its CRC-32 matches";
  return "marked encrypted, yet its data decodes and its CRC-32 matches";
}

// Where every record of the file lies, in file order.
std::vector<std::uint64_t> RecordOffsets(const ScannedFile& scanned) {
  std::vector<std::uint64_t> offsets = scanned.folderHeaders;
  for (const EntryRecord& record : scanned.records) {
    if (record.dataFound) offsets.push_back(record.headerOffset);
    for (const Witness& witness : record.witnesses) offsets.push_back(witness.offset);
  }
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

// Where the data starting at `dataOffset` must end: at the next record, or
// the file's end.
std::uint64_t DataLimit(const std::vector<std::uint64_t>& boundaries, std::uint64_t dataOffset,
                        const ScannedFile& scanned) {
  const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), dataOffset);
  return next != boundaries.end() ? *next : std::max(scanned.length, dataOffset);
}

// One member on its way from the damaged file to the sink.
class MemberSalvage {
 public:
  MemberSalvage(const EntryRecord& record, int damagedFd, const DataSurroundings& around, MemberSink& sink,
                const std::atomic<int>* runningFlag, MendingAllowance& allowance)
      : record_(record), fd_(damagedFd), around_(around), sink_(sink), running_(runningFlag), allowance_(allowance) {}

  // The record as its data proved out to be read.
  const EntryRecord& record() const { return record_; }
  const std::string& note() const { return note_; }

  // Whether bytes worth keeping are written (not yet committed).
  bool Write() {
    out_ = sink_.Open(record_.rawName);
    if (!out_) return false;
    return IsRepairableXmlPart(record_.path) ? WriteXmlPart() : WriteStreamed();
  }

  MemberWriter& out() { return *out_; }
  MemberEvidence& evidence() { return evidence_; }
  const std::optional<MendedMember>& mended() const { return mended_; }

 private:
  // Every member but the XML parts streams straight through, and is written
  // again only when its damaged data could be mended whole, or, for a PNG or
  // a JPEG, as the picture its bytes before the damage decode to. Damaged
  // bytes of a picture would only stop the drawing from opening.
  bool WriteStreamed() {
    evidence_.read = ExtractMember(record_, fd_, *out_);
    if (!Proven(record_, evidence_.read) && ReadAnotherWay()) {
      out_ = sink_.Open(record_.rawName);
      if (!out_) return false;
      evidence_.read = ExtractMember(record_, fd_, *out_);
    }
    Wrote(evidence_.read.produced, evidence_.read.crc32);
    if (evidence_.read.writeFailed) return false;
    if (Proven(record_, evidence_.read)) return true;
    if (const std::optional<std::vector<std::uint8_t>> restored = Restored(false)) {
      out_ = sink_.Open(record_.rawName);  // the first writer is dropped uncommitted
      Wrote(restored->size(), Crc(*restored));
      return out_ && out_->Write(restored->data(), restored->size());
    }
    if (Mendable(record_) && (mended_ = MendMember(record_, fd_, false, running_, allowance_)) && mended_->note.whole) {
      out_ = sink_.Open(record_.rawName);  // the first writer is dropped uncommitted
      const std::string bytes(mended_->data.begin(), mended_->data.end());
      evidence_.mended = true;
      Wrote(bytes.size(), Crc(bytes));
      return out_ && out_->Write(bytes.data(), bytes.size());
    }
    mended_.reset();
    // Data read to its end that one lone CRC-32 fails is kept as read, as
    // the CRC-32 field may be the damaged byte; a picture's own checks tell.
    const bool keptAsRead = Unproven(record_, evidence_.read);
    if (keptAsRead && !HasCrcWitness(record_)) return true;
    if (const std::optional<bool> kept = KeepPictureBeforeDamage(keptAsRead)) return *kept;
    return keptAsRead;
  }

  // A PNG or a JPEG whose damage nothing undid keeps what decodes before the
  // damage, re-encoded under its own name (in part); its bytes are decoded
  // again into memory for that, when they are not too many. Nullopt when
  // it is no such picture, nothing of it decodes, or it shows no damage of
  // its own and `unlessWhole`; else whether the picture was written.
  std::optional<bool> KeepPictureBeforeDamage(bool unlessWhole) {
    if (!record_.dataFound || record_.encrypted) return std::nullopt;
    PictureHold held;
    ExtractMember(record_, fd_, held);
    std::optional<std::string_view> bytes = held.picture();
    if (!bytes) return std::nullopt;
    // Nothing decoded from a wiped stretch of Deflate data is the member's.
    if (const std::optional<std::size_t> known = OutputBeforeWipe(record_, fd_); known && *known < bytes->size())
      bytes = bytes->substr(0, *known);
    const std::optional<PartialPicture> picture = PictureBeforeDamage(*bytes);
    if (!picture || (unlessWhole && picture->whole)) return std::nullopt;
    out_ = sink_.Open(record_.rawName);  // the first writer is dropped uncommitted
    if (!out_) return false;
    note_ += (note_.empty() ? "" : "; ") + picture->how + ", recovered in part";
    Wrote(picture->bytes.size(), Crc(picture->bytes));
    return out_->Write(picture->bytes.data(), picture->bytes.size());
  }

  // The XML parts are held whole, mended in memory, then written once.
  bool WriteXmlPart() {
    StringWriter held;
    evidence_.read = ExtractMember(record_, fd_, held);
    if (!Proven(record_, evidence_.read) && ReadAnotherWay()) {
      held.bytes().clear();
      evidence_.read = ExtractMember(record_, fd_, held);
    }
    std::string& bytes = held.bytes();
    bool proven = Proven(record_, evidence_.read);
    if (const auto restored = proven ? std::nullopt : Restored(true)) {
      bytes.assign(restored->begin(), restored->end());
      proven = true;
    }
    if (!proven && Mendable(record_) && (mended_ = MendMember(WithLostStretch(record_, around_), fd_, true, running_, allowance_, around_.limit))) {
      bytes.assign(mended_->data.begin(), mended_->data.end());
      evidence_.mended = true;
    }
    if (!proven && !(mended_ && mended_->note.whole)) {
      if (!(mended_ && mended_->note.realigned)) {
        const std::optional<std::size_t> known = OutputBeforeWipe(record_, fd_);
        if (known && *known < bytes.size()) bytes.resize(*known);
      }
      if (bytes.empty() || !MendXmlPart(bytes) || !HasItsOwnRoot(record_.path, bytes)) return false;
    }
    Wrote(bytes.size(), Crc(bytes));
    return out_->Write(bytes.data(), bytes.size());
  }

  // The data with what a disk or a transfer did to it undone, when its
  // CRC-32 then matches.
  std::optional<std::vector<std::uint8_t>> Restored(bool xmlPart) {
    std::optional<RestoredMember> restored = RestoreMember(record_, fd_, around_, xmlPart, running_);
    if (!restored) return std::nullopt;
    note_ += (note_.empty() ? "" : "; ") + restored->how + ", recovered whole";
    return std::move(restored->bytes);
  }

  bool ReadAnotherWay() {
    const std::optional<EntryRecord> other = ProvenReading(record_, fd_);
    if (!other) return false;
    note_ = ReadingNote(record_, *other);
    record_ = *other;
    return true;
  }

  void Wrote(std::uint64_t size, std::uint32_t crc) {
    evidence_.writtenSize = size;
    evidence_.writtenCrc = crc;
  }

  EntryRecord record_;
  std::string note_;
  int fd_;
  DataSurroundings around_;
  MemberSink& sink_;
  const std::atomic<int>* running_;
  MendingAllowance& allowance_;
  std::unique_ptr<MemberWriter> out_;
  MemberEvidence evidence_;
  std::optional<MendedMember> mended_;
};

// Decode, mend in memory, then the sink. `wanted` sees the verdict before
// the member is committed.
template <typename Wanted>
MemberReport SalvageMember(const EntryRecord& record, int damagedFd, const DataSurroundings& around, MemberSink& sink,
                           const std::atomic<int>* runningFlag, MendingAllowance& allowance, const Wanted& wanted) {
  MemberReport member;
  member.path = record.path;
  // A member the rebuilt archive cannot name would be lost there anyway: it
  // is lost here, so no manifest lists it.
  MemberSalvage salvage(record, damagedFd, around, sink, runningFlag, allowance);
  const bool nameFits = MemberRelativePath(record.rawName).value_or("").size() <= kMaxMemberNameBytes;
  salvage.evidence().committed = nameFits && salvage.Write();
  member.outcome = JudgeMember(salvage.record(), salvage.evidence());
  if (salvage.evidence().committed && (!wanted(member.outcome) || !salvage.out().Commit())) {
    salvage.evidence().committed = false;
    member.outcome = JudgeMember(salvage.record(), salvage.evidence());
  }
  member.note = salvage.note();
  if (salvage.evidence().mended && salvage.evidence().committed) member.mended = salvage.mended()->note;
  return member;
}

// Where the report lists each name's copies.
struct Copies {
  std::map<std::string, HeldCopy> held;  // the copy the sink holds
  std::map<std::pair<std::string, std::uint32_t>, std::size_t> lost;  // by name and archive, when none came back
};

// Lists a salvaged member once: a directory record only stands in for a
// copy the report already lists, and a copy that came back takes the place
// of one listed as lost (a header written twice, its first copy cut).
void List(SalvageReport& report, Copies& copies, const std::optional<std::string>& name, const EntryRecord& record,
          const MemberReport& member) {
  const bool back = member.outcome != ExtractOutcome::Lost;
  const auto lost = name ? copies.lost.find({*name, record.archive}) : copies.lost.end();
  const auto held = name ? copies.held.find(*name) : copies.held.end();
  if (lost != copies.lost.end() && !back) return;
  if (held != copies.held.end() && !back) return;
  const bool standIn = held != copies.held.end() && FromDirectory(record);
  const std::size_t index = standIn                      ? held->second.reportIndex
                            : lost != copies.lost.end() ? lost->second
                                                        : report.members.size();
  if (lost != copies.lost.end()) copies.lost.erase(lost);
  if (index < report.members.size()) report.members[index] = member;
  else report.members.push_back(member);
  if (!name) return;
  if (back) copies.held[*name] = {record.archive, member.outcome == ExtractOutcome::Whole, index};
  else copies.lost[{*name, record.archive}] = index;
}

}  // namespace

std::string_view ContentTemplate() { return ContentTemplateFor(DocumentKind::Drawing); }

SalvageReport SalvageFile(SalvageView& view, MemberSink& sink, const ScannedFile& scanned,
                          const std::atomic<int>* runningFlag, MendingAllowance allowance) {
  SalvageReport report;
  TypeClueSink clueSink(sink, scanned.path);
  const std::vector<EntryRecord>& records = scanned.records;
  const int damaged = scanned.fd.get();
  const int count = static_cast<int>(records.size());
  view.SetProgressRange(ProgressBar::File, 0, count);
  view.SetProgressPos(ProgressBar::File, 0);
  const std::optional<std::uint32_t> chosen = view.ChosenArchive();
  std::vector<EntryRecord> named = records;
  const std::vector<std::string> nameNotes = NameMembers(named, damaged);
  Copies copies;
  std::map<std::string, HeldCopy>& held = copies.held;
  const std::vector<std::uint64_t> boundaries = RecordOffsets(scanned);
  report.fileNotes = scanned.notes;
  for (int i = 0; i < count; ++i) {
    const EntryRecord& record = named[static_cast<std::size_t>(i)];
    std::string nameNote = nameNotes[static_cast<std::size_t>(i)];
    if (record.archive == 1 && (!report.secondArchiveAt || record.headerOffset < *report.secondArchiveAt))
      report.secondArchiveAt = record.headerOffset;
    const auto name = MemberRelativePath(record.rawName);
    if (name && *name != record.rawName && SpeltSafely(record.rawName))
      nameNote += (nameNote.empty() ? "" : "; ") + ("written as " + *name);
    auto copy = name ? held.find(*name) : held.end();
    const bool skipped = (chosen && record.archive != *chosen) ||
                         (copy != held.end() && copy->second.verified && !GivesWay(copy->second, record, true));
    if (!skipped) {
      // A copy that loses to the one held is not committed and comes back Lost.
      const std::uint64_t limit = DataLimit(boundaries, record.dataOffset, scanned);
      const DataSurroundings around{DataEndBefore(record, damaged, limit), scanned.crsMayBeLost};
      MemberReport member = SalvageMember(record, damaged, around, clueSink, runningFlag, allowance, [&](ExtractOutcome o) {
        return copy == held.end() || GivesWay(copy->second, record, o == ExtractOutcome::Whole);
      });
      member.headerOffset = record.headerOffset;
      if (!nameNote.empty()) member.note = nameNote + (member.note.empty() ? "" : "; " + member.note);
      member.dataEnd = record.dataOffset + record.compressedSize;
      List(report, copies, name, record, member);
    }
    view.SetProgressPos(ProgressBar::File, i + 1);
  }
  report.secondArchiveTaken = chosen && *chosen == 1;
  report.type = DetectDocumentType(clueSink.clues());
  report.contentFromTemplate = RestoreContentPart(sink, report.type.kind);
  view.SetProgressPos(ProgressBar::File, count);
  return report;
}

SalvageReport SalvageFile(SalvageView& view, const std::string& fileFolder, const ScannedFile& scanned,
                          const std::atomic<int>* runningFlag) {
  WorkAreaSink sink(view, fileFolder);
  return SalvageFile(view, sink, scanned, runningFlag);
}

bool RestoreContentPart(MemberSink& sink, DocumentKind kind) {
  // A content part that came back parsed with its root, however small, is
  // the user's content.
  if (sink.MemberSize("content.xml")) return false;
  const std::string_view content = ContentTemplateFor(kind);
  auto out = sink.Open("content.xml");
  return out && out->Write(content.data(), content.size()) && out->Commit();
}

}  // namespace tessary
