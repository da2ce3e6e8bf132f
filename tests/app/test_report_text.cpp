// SPDX-License-Identifier: GPL-2.0-or-later
#include <QTest>
#include <QTreeWidget>

#include "app/report_text.h"
#include "app/salvage_report_pane.h"
#include "controls/salvage_map_bar.h"

using namespace tessary;

namespace {

// Checks the wording of a salvage report and how the report pane shows it, using reports put
// together by hand, so no file is read or repaired. The small builders make members and reports.
// The row-driven test compares the counts and the reasons as plain text, and the pane tests show a
// report and read back the headline, summary and map. All expected texts are compared in full, so
// any change of wording has to be made here too.
MemberReport Member(const char* path, ExtractOutcome outcome, std::uint64_t from = 0, std::uint64_t to = 0) {
  MemberReport member{path, outcome, std::nullopt, from, to};
  return member;
}

// The flag sets both the member's outcome and the note, so the two always agree. The 3 is the
// number of corrected bits that appears in the expected texts.
MemberReport Mended(const char* path, bool whole) {
  MemberReport member = Member(path, whole ? ExtractOutcome::Whole : ExtractOutcome::Partial);
  member.mended = MendNote{3, whole, false, 0};
  return member;
}

// Fills only members and fixes; the pane tests set the file size and notes themselves afterwards.
SalvageReport Report(std::vector<MemberReport> members, std::vector<std::string> fixes = {}) {
  SalvageReport report;
  report.members = std::move(members);
  report.packageFixes = std::move(fixes);
  return report;
}

}  // namespace

// Lets a report be stored in a test data column. The macro has to stand at global scope and ahead
// of the first use of that column.
Q_DECLARE_METATYPE(SalvageReport)

class ReportTextTest : public QObject {
  Q_OBJECT

 private slots:
  void reasons_data();
  void reasons();
  void paneShowsCountsReasonsAndMembersOnTheMap();
  void paneSaysWhatWasUndone();
};

void ReportTextTest::reasons_data() {
  QTest::addColumn<SalvageReport>("report");
  QTest::addColumn<QString>("counts");
  QTest::addColumn<QString>("reasons");
  const auto whole = ExtractOutcome::Whole;
  const auto lost = ExtractOutcome::Lost;
  QTest::newRow("whole") << Report({Member("content.xml", whole), Member("styles.xml", whole)})
                         << "2 members found: 2 recovered whole, 0 in part, 0 lost." << "";
  // The member is written with a backslash and the fix with a slash, yet they count as the same
  // picture. It is therefore missing from the "lost:" list, though the counts still include it
  // among the 2 lost.
  QTest::newRow("a picture with a stand-in is named once")
      << Report({Member("content.xml", whole), Member("Pictures\\a.png", lost), Member("styles.xml", lost)},
                {"placeholder Pictures/a.png", "manifest"})
      << "3 members found: 1 recovered whole, 0 in part, 2 lost."
      << "In part because: lost: styles.xml; Pictures/a.png lost, a blank picture stands in for it; manifest written anew.";
  // Every member is whole, but a mend alone is enough to give a reason.
  QTest::newRow("mended whole says what made it in part")
      << Report({Mended("content.xml", true), Member("styles.xml", whole)})
      << "2 members found: 2 recovered whole, 0 in part, 0 lost."
      << "In part because: content.xml mended (3 bits corrected, recovered whole).";
  // A member mended only in part is named twice, once among the cut ones and once with its mend.
  QTest::newRow("cut and mended in part")
      << Report({Mended("content.xml", false), Member("styles.xml", ExtractOutcome::Partial)})
      << "2 members found: 0 recovered whole, 2 in part, 0 lost."
      << "In part because: cut: content.xml, styles.xml; content.xml mended (3 bits corrected, recovered in part).";
  // With every member lost, the two fixes give way to a single sentence.
  QTest::newRow("nothing found lists no fixes of a file not saved")
      << Report({Member("content.xml", lost), Member("styles.xml", lost)}, {"mimetype", "manifest"})
      << "2 members found: 0 recovered whole, 0 in part, 2 lost." << "Nothing of the file was saved.";
}

void ReportTextTest::reasons() {
  QFETCH(SalvageReport, report);
  QFETCH(QString, counts);
  QFETCH(QString, reasons);
  QCOMPARE(MemberCountsText(report), counts);
  QCOMPARE(OutcomeReasonsText(report), reasons);
}

void ReportTextTest::paneShowsCountsReasonsAndMembersOnTheMap() {
  SalvageReport report = Report({Member("mimetype", ExtractOutcome::Whole, 0, 100),
                                 Member("content.xml", ExtractOutcome::Partial, 100, 600),
                                 Member("styles.xml", ExtractOutcome::Lost, 700, 900)});
  // Needed for the map: without the size, the stretch after the last member at 900 would have no
  // end.
  report.fileSize = 1000;
  CSalvageReportPane pane;
  pane.resize(500, 400);
  pane.showReport("/d/site.odg", report);
  QCOMPARE(pane.headline(), QString("Repaired in part: site.odg"));
  // Reasons are grouped by kind, lost before cut, and not listed in file order.
  QCOMPARE(pane.summary(), "3 members found: 1 recovered whole, 1 in part, 1 lost.\n"
                           "In part because: lost: styles.xml; cut: content.xml.");
  QCOMPARE(pane.memberTable()->topLevelItemCount(), 3);
  CSalvageMapBar* map = pane.mapBar();
  QStringList tips;
  for (int i = 0; i < map->stretches().size(); ++i) tips.append(map->stretchTip(i));
  // The lost member covers 700 to 900. The uncovered bytes on both sides, 600 to 700 and 900 to
  // 1000, join it in one damaged stretch.
  QCOMPARE(tips, (QStringList{"bytes 0 to 100: member recovered whole (mimetype)",
                              "bytes 100 to 600: member recovered in part (content.xml)",
                              "bytes 600 to 1000: damaged (styles.xml)"}));
}

void ReportTextTest::paneSaysWhatWasUndone() {
  SalvageReport report = Report({Member("mimetype", ExtractOutcome::Whole, 0, 100),
                                 Member("content.xml", ExtractOutcome::Whole, 100, 600)});
  report.members[1].note = "a duplicated 512-byte stretch removed, recovered whole";
  report.fileNotes = {"the file had passed through a text-mode transfer; undone"};
  report.fileSize = 600;
  CSalvageReportPane pane;
  pane.showReport("/d/site.odg", report);
  // Notes alone don't lower the headline; it stays whole because both members are.
  QCOMPARE(pane.headline(), QString("Repaired whole: site.odg"));
  // File notes come before member notes. A file note gets a capital and a full stop, while a
  // member's note follows its path with the wording unchanged.
  QCOMPARE(pane.summary(), "2 members found: 2 recovered whole, 0 in part, 0 lost.\n"
                           "The file had passed through a text-mode transfer; undone.\n"
                           "content.xml: a duplicated 512-byte stretch removed, recovered whole.");
}

QTEST_MAIN(ReportTextTest)
#include "test_report_text.moc"
