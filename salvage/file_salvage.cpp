#include "salvage/file_salvage.h"

#include <fcntl.h>

#include <map>

#include "salvage/zip/member_path.h"
#include "platform/posix_io.h"
#include "salvage/type_clue_sink.h"
#include "salvage/work_area_sink.h"
#include "salvage/xml/xml_repair.h"

namespace tessary {
namespace {

constexpr std::uint64_t kSmallestKeptContent = 1881;

// The copy of a name the sink holds.
struct HeldCopy {
  std::uint32_t archive;
  bool verified;
  std::size_t reportIndex;
};

// Members are placed under their names' own bytes, so that the rebuilt name
// is the same (and a UTF-8 name shows as itself).
const std::string& SinkName(const EntryRecord& record) { return record.rawName.empty() ? record.path : record.rawName; }

bool FromDirectory(const EntryRecord& record) { return record.sizeSource == SizeSource::CentralDirectory; }

// Whether a copy of a name already held may give way; `verified` is the new
// copy's outcome when known.
bool GivesWay(const HeldCopy& held, const EntryRecord& record, bool verified) {
  if (held.verified && FromDirectory(record)) return false;
  if (held.archive == record.archive) return true;  // within one archive the later copy wins
  return !held.verified && verified;
}

// Decode, mend in memory, then the sink. Only the XML parts that may need
// mending are held whole; every other member streams straight through, and
// is written again only when its damaged data could be mended.
// `wanted` sees the outcome before the member is committed.
template <typename Wanted>
MemberReport SalvageMember(const EntryRecord& record, int damagedFd, MemberSink& sink,
                           const std::atomic<int>* runningFlag, MendingAllowance& allowance, const Wanted& wanted) {
  MemberReport member{record.path, ExtractOutcome::Lost, std::nullopt};
  // A member the rebuilt archive cannot name would be lost there anyway: it
  // is lost here, so no manifest lists it.
  const std::string& name = SinkName(record);
  if (MemberRelativePath(name).value_or("").size() > kMaxMemberNameBytes) return member;
  auto out = sink.Open(name);
  if (!out || damagedFd < 0) return member;
  const bool xmlPart = IsRepairableXmlPart(record.path);
  std::optional<MendedMember> mended;
  ExtractOutcome outcome;
  if (!xmlPart) {
    outcome = ExtractMember(record, damagedFd, *out, PartialData::Drop);
    if (outcome != ExtractOutcome::Whole && (mended = MendMember(record, damagedFd, false, runningFlag, allowance))) {
      out.reset();  // dropped uncommitted: the mended bytes replace it
      out = sink.Open(name);
      outcome = out && out->Write(mended->data.data(), mended->data.size()) ? mended->outcome : ExtractOutcome::Lost;
    }
  } else {
    StringWriter held;
    outcome = ExtractMember(record, damagedFd, held, PartialData::Keep);
    if (outcome != ExtractOutcome::Whole && (mended = MendMember(record, damagedFd, true, runningFlag, allowance))) {
      held.bytes().assign(mended->data.begin(), mended->data.end());
      outcome = mended->outcome;
    }
    if (outcome != ExtractOutcome::Whole && !(mended && mended->note.realigned)) {
      const std::optional<std::size_t> known = OutputBeforeWipe(record, damagedFd);
      if (known && *known < held.bytes().size()) held.bytes().resize(*known);
    }
    const bool checked = record.crcKnown && outcome == ExtractOutcome::Whole;
    if (outcome != ExtractOutcome::Lost && !checked) {
      // Well-formed is still not proven whole where the CRC-32 failed or the
      // bytes were mended.
      const ExtractOutcome parsed = MendXmlPart(held.bytes());
      if (parsed != ExtractOutcome::Whole) outcome = parsed;
      else if (mended) outcome = ExtractOutcome::Partial;
      if (outcome != ExtractOutcome::Lost && !HasItsOwnRoot(record.path, held.bytes())) outcome = ExtractOutcome::Lost;
    }
    if (outcome != ExtractOutcome::Lost && !out->Write(held.bytes().data(), held.bytes().size()))
      outcome = ExtractOutcome::Lost;
  }
  if (outcome != ExtractOutcome::Lost && (!wanted(outcome) || !out->Commit())) outcome = ExtractOutcome::Lost;
  member.outcome = outcome;
  if (mended && outcome != ExtractOutcome::Lost) member.mended = mended->note;
  return member;
}

}  // namespace

std::string_view ContentTemplate() { return ContentTemplateFor(DocumentKind::Drawing); }

SalvageReport SalvageFile(SalvageView& view, MemberSink& sink, const std::string& damagedPath,
                          const std::atomic<int>* runningFlag, MendingAllowance allowance) {
  SalvageReport report;
  // Non-blocking: a file swapped for a FIFO since the scan must not hold the run.
  TypeClueSink clueSink(sink, damagedPath);
  UniqueFd damaged(::open(damagedPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const int count = static_cast<int>(view.ScanRowCount());
  view.SetProgressRange(ProgressBar::File, 0, count);
  view.SetProgressPos(ProgressBar::File, 0);
  const std::optional<std::uint32_t> chosen = view.ChosenArchive();
  std::map<std::string, HeldCopy> held;
  for (int i = 0; i < count; ++i) {
    EntryRecord record = view.ScanRow(static_cast<std::size_t>(i));
    if (record.archive == 1 && (!report.secondArchiveAt || record.headerOffset < *report.secondArchiveAt))
      report.secondArchiveAt = record.headerOffset;
    const auto name = MemberRelativePath(SinkName(record));
    auto copy = name ? held.find(*name) : held.end();
    const bool skipped = (chosen && record.archive != *chosen) ||
                         (copy != held.end() && copy->second.verified && !GivesWay(copy->second, record, true));
    if (!skipped) {
      // A copy that loses to the one held is not committed and comes back Lost.
      MemberReport member = SalvageMember(record, damaged.get(), clueSink, runningFlag, allowance, [&](ExtractOutcome o) {
        return copy == held.end() || GivesWay(copy->second, record, o == ExtractOutcome::Whole);
      });
      member.headerOffset = record.headerOffset;
      member.dataEnd = record.dataOffset + record.compressedSize;
      if (copy == held.end() || member.outcome != ExtractOutcome::Lost) {
        // A directory record only stands in for a copy the report already lists.
        const bool standIn = copy != held.end() && FromDirectory(record);
        const std::size_t index = standIn ? copy->second.reportIndex : report.members.size();
        if (standIn) report.members[index] = member;
        else report.members.push_back(member);
        if (name && member.outcome != ExtractOutcome::Lost)
          held[*name] = {record.archive, member.outcome == ExtractOutcome::Whole, index};
      }
    }
    view.SetProgressPos(ProgressBar::File, i);
  }
  report.secondArchiveTaken = chosen && *chosen == 1;
  report.type = DetectDocumentType(clueSink.clues());
  report.contentFromTemplate = RestoreContentPart(sink, report.type.kind);
  view.SetProgressPos(ProgressBar::File, count);
  return report;
}

SalvageReport SalvageFile(SalvageView& view, const std::string& fileFolder, const std::string& damagedPath,
                          const std::atomic<int>* runningFlag) {
  WorkAreaSink sink(view, fileFolder);
  return SalvageFile(view, sink, damagedPath, runningFlag);
}

bool RestoreContentPart(MemberSink& sink, DocumentKind kind) {
  auto size = sink.MemberSize("content.xml");
  if (size && *size >= kSmallestKeptContent) return false;
  const std::string_view content = ContentTemplateFor(kind);
  auto out = sink.Open("content.xml");
  return out && out->Write(content.data(), content.size()) && out->Commit();
}

}  // namespace tessary
