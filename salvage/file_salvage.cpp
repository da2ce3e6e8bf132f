#include "salvage/file_salvage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "salvage/member_path.h"
#include "salvage/posix_io.h"
#include "salvage/xml_repair.h"

extern const std::string_view kContentTemplate;

namespace tessary {
namespace {

constexpr off_t kSmallestKeptContent = 1881;

}  // namespace

std::string_view ContentTemplate() { return kContentTemplate; }

SalvageReport SalvageFile(SalvageView& view, const std::string& fileFolder, const std::string& damagedPath) {
  SalvageReport report;
  const int count = static_cast<int>(view.ScanRowCount());
  view.SetProgressRange(ProgressBar::File, 0, count);
  view.SetProgressPos(ProgressBar::File, 0);
  for (int i = 0; i < count; ++i) {
    EntryRecord record = view.ScanRow(static_cast<std::size_t>(i));
    MemberReport member{record.path, ExtractOutcome::Lost};
    if (auto output = MakeMemberFolders(view, fileFolder, record.path)) {
      const bool xmlPart = IsRepairableXmlPart(record.path);
      member.outcome = ExtractMember(record, damagedPath, *output, xmlPart ? PartialData::Keep : PartialData::Drop);
      const bool checked = record.crcKnown && member.outcome == ExtractOutcome::Whole;
      if (xmlPart && member.outcome != ExtractOutcome::Lost && !checked) member.outcome = RepairXmlPart(*output);
    }
    report.members.push_back(member);
    view.SetProgressPos(ProgressBar::File, i);
  }
  report.contentFromTemplate = RestoreContentPart(fileFolder);
  view.SetProgressPos(ProgressBar::File, count);
  return report;
}

bool RestoreContentPart(const std::string& fileFolder) {
  std::string path = fileFolder;
  if (path.empty() || path.back() != '/') path += '/';
  path += "content.xml";
  UniqueFd existing(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (existing.valid() && ::fstat(existing.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kSmallestKeptContent)
    return false;
  existing.reset();
  return WriteFileReplacing(path, kContentTemplate.data(), kContentTemplate.size()) == 0;
}

}  // namespace tessary
