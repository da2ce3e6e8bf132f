#include "salvage/file_salvage.h"

#include <fcntl.h>

#include "salvage/posix_io.h"
#include "salvage/type_clue_sink.h"
#include "salvage/work_area_sink.h"
#include "salvage/xml_repair.h"

namespace tessary {
namespace {

constexpr std::uint64_t kSmallestKeptContent = 1881;

// Decode, mend in memory, then the sink. Only the XML parts that may need
// mending are held whole; every other member streams straight through, and
// is written again only when its damaged data could be mended.
MemberReport SalvageMember(const EntryRecord& record, int damagedFd, MemberSink& sink,
                           const std::atomic<int>* runningFlag) {
  MemberReport member{record.path, ExtractOutcome::Lost, std::nullopt};
  auto out = sink.Open(record.path);
  if (!out || damagedFd < 0) return member;
  const bool xmlPart = IsRepairableXmlPart(record.path);
  std::optional<MendedMember> mended;
  ExtractOutcome outcome;
  if (!xmlPart) {
    outcome = ExtractMember(record, damagedFd, *out, PartialData::Drop);
    if (outcome != ExtractOutcome::Whole && (mended = MendMember(record, damagedFd, false, runningFlag))) {
      out.reset();  // dropped uncommitted: the mended bytes replace it
      out = sink.Open(record.path);
      outcome = out && out->Write(mended->data.data(), mended->data.size()) ? mended->outcome : ExtractOutcome::Lost;
    }
  } else {
    StringWriter held;
    outcome = ExtractMember(record, damagedFd, held, PartialData::Keep);
    if (outcome != ExtractOutcome::Whole && (mended = MendMember(record, damagedFd, true, runningFlag))) {
      held.bytes().assign(mended->data.begin(), mended->data.end());
      outcome = mended->outcome;
    }
    const bool checked = record.crcKnown && outcome == ExtractOutcome::Whole;
    if (outcome != ExtractOutcome::Lost && !checked) {
      outcome = MendXmlPart(held.bytes());
      // Well-formed after mending is still not proven whole without its CRC-32.
      if (mended && outcome == ExtractOutcome::Whole) outcome = ExtractOutcome::Partial;
    }
    if (outcome != ExtractOutcome::Lost && !out->Write(held.bytes().data(), held.bytes().size()))
      outcome = ExtractOutcome::Lost;
  }
  if (outcome != ExtractOutcome::Lost && !out->Commit()) outcome = ExtractOutcome::Lost;
  member.outcome = outcome;
  if (mended && outcome != ExtractOutcome::Lost) member.mended = mended->note;
  return member;
}

}  // namespace

std::string_view ContentTemplate() { return ContentTemplateFor(DocumentKind::Drawing); }

SalvageReport SalvageFile(SalvageView& view, MemberSink& sink, const std::string& damagedPath,
                          const std::atomic<int>* runningFlag) {
  SalvageReport report;
  TypeClueSink clueSink(sink, damagedPath);
  UniqueFd damaged(::open(damagedPath.c_str(), O_RDONLY | O_CLOEXEC));
  const int count = static_cast<int>(view.ScanRowCount());
  view.SetProgressRange(ProgressBar::File, 0, count);
  view.SetProgressPos(ProgressBar::File, 0);
  for (int i = 0; i < count; ++i) {
    EntryRecord record = view.ScanRow(static_cast<std::size_t>(i));
    report.members.push_back(SalvageMember(record, damaged.get(), clueSink, runningFlag));
    view.SetProgressPos(ProgressBar::File, i);
  }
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
