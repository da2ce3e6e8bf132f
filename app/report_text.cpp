// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/report_text.h"

#include <QStringList>
#include <set>
#include <string>

#include "jobs/file_outcome.h"
#include "salvage/member_mending.h"

namespace tessary {
namespace {

constexpr int kNamedMembers = 3;

QString Name(const std::string& memberPath) { return QString::fromStdString(SlashedName(memberPath)); }

// Pictures the repair run put a blank stand-in in for, by their "/" names.
std::set<std::string> StoodInFor(const SalvageReport& report) {
  // The trailing space belongs to the prefix: "placeholder Pictures/a.png" leaves
  // "Pictures/a.png". OutcomeReasonsText skips fixes by the same text, so both must change
  // together.
  static const std::string kPlaceholder = "placeholder ";
  std::set<std::string> names;
  for (const auto& fix : report.packageFixes)
    if (fix.rfind(kPlaceholder, 0) == 0) names.insert(SlashedName(fix.substr(kPlaceholder.size())));
  return names;
}

QString Listed(const QString& what, const QStringList& names) {
  return names.isEmpty() ? QString() : what + names.join(QStringLiteral(", "));
}

// Dereferences member.mended, so call it only for a member that has one.
QString MendedText(const MemberReport& member) {
  return Name(member.path) + QStringLiteral(" mended (") + QString::fromStdString(MendNoteText(*member.mended)) +
         QStringLiteral(")");
}

}  // namespace

QString MemberCountsText(const SalvageReport& report) {
  int whole = 0, part = 0, lost = 0;
  // Whatever is neither Whole nor Partial counts as lost, so the three counts add up to the number
  // of members.
  for (const auto& m : report.members)
    (m.outcome == ExtractOutcome::Whole ? whole : m.outcome == ExtractOutcome::Partial ? part : lost)++;
  return QStringLiteral("%1 members found: %2 recovered whole, %3 in part, %4 lost.")
      .arg(report.members.size())
      .arg(whole)
      .arg(part)
      .arg(lost);
}

QString UndoneText(const SalvageReport& report) {
  QStringList lines;
  for (const std::string& note : report.fileNotes) {
    QString line = QString::fromStdString(note);
    if (!line.isEmpty()) line[0] = line[0].toUpper();
    lines.append(line);
  }
  for (const auto& m : report.members)
    if (!m.note.empty()) lines.append(Name(m.path) + QStringLiteral(": ") + QString::fromStdString(m.note));
  // The join puts a stop after each line but the last, which gets its own here; an empty list must
  // stay empty, without a lone stop.
  return lines.join(QStringLiteral(".\n")) + (lines.isEmpty() ? QString() : QStringLiteral("."));
}

QString OutcomeReasonsText(const SalvageReport& report) {
  const FileOutcome outcome = JudgeSalvage(report);
  if (outcome == FileOutcome::NothingFound) return QStringLiteral("Nothing of the file was saved.");
  if (outcome == FileOutcome::Whole) return QString();
  const std::set<std::string> stoodIn = StoodInFor(report);
  QStringList lost, cut, reasons;
  for (const auto& m : report.members) {
    // The set holds slashed names, so the path is slashed before the lookup.
    if (m.outcome == ExtractOutcome::Lost && !stoodIn.count(SlashedName(m.path))) lost.append(Name(m.path));
    if (m.outcome == ExtractOutcome::Partial) cut.append(Name(m.path));
  }
  for (const QString& part : {Listed(QStringLiteral("lost: "), lost), Listed(QStringLiteral("cut: "), cut)})
    if (!part.isEmpty()) reasons.append(part);
  for (const std::string& name : stoodIn)
    reasons.append(QString::fromStdString(name) + QStringLiteral(" lost, a blank picture stands in for it"));
  for (const auto& m : report.members)
    if (m.mended) reasons.append(MendedText(m));
  if (report.contentFromTemplate) reasons.append(QStringLiteral("content.xml replaced by an empty page"));
  for (const auto& fix : report.packageFixes)
    if (!fix.starts_with("placeholder ")) reasons.append(QString::fromStdString(PackageFixText(fix)));
  return QStringLiteral("In part because: ") + reasons.join(QStringLiteral("; ")) + QStringLiteral(".");
}

QString StretchMembersText(const SalvageReport& report, std::uint64_t from, std::uint64_t to) {
  QStringList names;
  const MemberReport* before = nullptr;
  for (const auto& m : report.members) {
    if (m.dataEnd == 0) continue;  // never found in the file
    if (m.headerOffset < to && m.dataEnd > from) names.append(Name(m.path));
    // Keeps the member that ends nearest before the stretch. Ends are exclusive: a member ending
    // at 200 does not overlap a stretch from 200, but can be the one before it.
    if (m.dataEnd <= from && (!before || m.dataEnd > before->dataEnd)) before = &m;
  }
  // A whole member has no unreadable rest, so the stretch then stays unnamed.
  if (names.isEmpty())
    return before && before->outcome != ExtractOutcome::Whole ? QStringLiteral("the rest of ") + Name(before->path)
                                                               : QString();
  if (names.size() <= kNamedMembers) return names.join(QStringLiteral(", "));
  // Five names give the first three and "and 2 more".
  return names.mid(0, kNamedMembers).join(QStringLiteral(", ")) +
         QStringLiteral(" and %1 more").arg(names.size() - kNamedMembers);
}

}  // namespace tessary
