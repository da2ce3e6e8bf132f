// SPDX-License-Identifier: GPL-2.0-or-later
#include <QDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <QTreeWidget>

#include "app/control_ids.h"
#include "app/salvage_report_pane.h"
#include "controls/salvage_map_bar.h"
#include "app_test_support.h"
#include "controls/html_message_box.h"
#include "controls/picture_box.h"
#include "controls/quenta_list_ctrl.h"

using namespace tessary;

namespace {

// Takes damaged drawings through the main window as a user would: choose files, repair, look at
// the preview and report, pick a folder, save. Choosers set by the tests replace the dialogs, and
// a message recorder collects what would have been shown. Repair and save run in the background,
// so each is followed by WaitForRuns before list, log or output folder are read. The first test
// follows rows to the saved archives, with one row removed in between; the second compares files
// that came back whole, in part or not at all.
const QString kCorpus = QStringLiteral(TESSARY_CORPUS_DIR "/damaged/");

// The colour of the log line that is exactly `text`; invalid when absent.
QColor LineColour(QTextEdit* log, const QString& text) {
  // Compares whole lines, so a path that merely occurs inside a longer line is not taken for it.
  // When a line occurs twice, the first one counts.
  for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next())
    if (b.text() == text) return b.begin().fragment().charFormat().foreground().color();
  return QColor();
}

QStringList LogLines(QTextEdit* log) { return log->toPlainText().split('\n'); }

// An unreadable file and an empty one both give an empty array, which then fails the signature
// check on saved archives.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void repairsAndSavesCorpusDrawings();
  void showsWhatCameBackOfEachFile();
};

void EndToEndTest::repairsAndSavesCorpusDrawings() {
  test::PrivateTemp temp;
  test::MessageRecorder messages;
  auto frame = test::MakeFrame();
  CMendryView* view = frame->MainView();
  auto* list = test::Find<CQuentaListCtrl>(view, ids::kFileList);
  auto* log = test::Find<QTextEdit>(view, ids::kLogPane);
  auto* preview = test::Find<CPictureBox>(view, ids::kPreviewPane);

  const QString logo = kCorpus + "gen_png_debian_logo__cd_truncated.odg";
  const QString dropped = kCorpus + "sqlite_fileio_diagrams__prepend_3.odg";
  const QString oodoc = kCorpus + "oodoc_template__zero_4k.odg";
  // The order given here is the row order that the rest of the test relies on: logo 0, dropped 1,
  // oodoc 2.
  view->SetFileChooser([&](QWidget*) { return QStringList{logo, dropped, oodoc}; });
  view->SelectFiles();
  QCOMPARE(list->rowCount(), 3);
  view->OnFileListSelect(0);
  QCOMPARE(preview->state(), 5);  // nothing repaired yet

  view->RepairFiles();
  QVERIFY(test::WaitForRuns(view));
  for (int row = 0; row < 3; ++row) {
    // The third lost part of its styles: it came back in part.
    QCOMPARE(list->rowImage(row), row < 2 ? CQuentaListCtrl::kImageRepaired : CQuentaListCtrl::kImageRepairedInPart);
    // Row data is 1 for a file repaired whole and for one repaired in part; the other test expects
    // 0 where nothing was found. The row image is what tells the first two apart.
    QCOMPARE(list->rowData(row), 1);
  }
  const QStringList lines = LogLines(log);
  const QString stars(85, '*');
  const QStringList firstFile{logo + " file is open....",       logo + " file is extracted....",
                              logo + " file is closed....",     logo + " preview of file is available....",
                              logo + "  Repaired....",          stars};
  // These must be the very first lines of the log, in this order, so nothing written while the
  // files were listed may still stand above them. The result line has two spaces after the path,
  // the others one.
  QCOMPARE(lines.mid(0, 6), firstFile);
  QVERIFY(lines.contains("Repairing process completed...."));
  QVERIFY(lines.contains(QString(64, '_')));
  QCOMPARE(LineColour(log, logo + "  Repaired...."), kLogGreen);
  QCOMPARE(LineColour(log, logo + " file is open...."), kLogBlack);
  QVERIFY(messages.Texts().isEmpty());

  view->OnFileListSelect(0);
  QCOMPARE(preview->state(), 6);
  QVERIFY(preview->isDecoded());

  // Removing the middle row must not cost the last row its salvaged members.
  list->setRowSelected(1, true);
  // With row 1 gone, oodoc moves from row 2 to row 1, and the save below has to find its salvaged
  // members under the new number.
  view->RemoveFiles();
  QCOMPARE(list->rowCount(), 2);

  const QString out = temp.Path() + "/out";
  QVERIFY(QDir().mkpath(out));
  view->SetFolderChooser([&](QWidget*) { return out; });
  view->BrowseFolder();
  view->SaveFiles();
  QVERIFY(test::WaitForRuns(view));

  // The two rows left in the list; each is saved under its own file name with ODGFIX_ in front.
  for (const QString& name : {QString("gen_png_debian_logo__cd_truncated.odg"), QString("oodoc_template__zero_4k.odg")}) {
    const QByteArray archive = Read(out + "/ODGFIX_" + name);
    // The four bytes that open a zip local file header.
    QVERIFY2(archive.startsWith("PK\x03\x04"), qPrintable(name));
    // Zip keeps member names uncompressed in its headers, so a plain byte search finds them
    // without unpacking.
    QVERIFY2(archive.contains("content.xml") && archive.contains("mimetype"), qPrintable(name));
  }
  QVERIFY(!QFileInfo::exists(out + "/ODGFIX_sqlite_fileio_diagrams__prepend_3.odg"));
  QVERIFY(!QDir(out + "/gen_png_debian_logo__cd_truncated.odg_MediaContent").entryList({"*.png"}).isEmpty());

  const QStringList saved = LogLines(log);
  QVERIFY(saved.contains(logo + " saving of file starts...."));
  QVERIFY(saved.contains(oodoc + " saving of file done...."));
  QCOMPARE(LineColour(log, logo + " saving of file done...."), kLogGreen);
  QVERIFY(saved.contains("Saving processing completed...."));

  const auto shown = messages.Messages();
  // The recorder has listened since the start, so this one message covers choosing, repairing,
  // removing and saving together.
  QCOMPARE(shown.size(), 1);
  QCOMPARE(shown.first().html, "File(s) saving process has been completed.Saved file(s) location is:<br><a href='" +
                                   out + "'>" + out + "</a><br>2 files saved, 0 not saved.");
  QVERIFY(shown.first().owned);
  QCOMPARE(shown.first().style, HtmlMessageBox::kNotice);
}

// Whole, in part and nothing found, each with its row image and log colour;
// a repaired row shows its report, salvage map and an honest preview.
void EndToEndTest::showsWhatCameBackOfEachFile() {
  test::PrivateTemp temp;
  test::MessageRecorder messages;
  auto frame = test::MakeFrame();
  CMendryView* view = frame->MainView();
  auto* list = test::Find<CQuentaListCtrl>(view, ids::kFileList);
  auto* log = test::Find<QTextEdit>(view, ids::kLogPane);
  auto* preview = test::Find<CPictureBox>(view, ids::kPreviewPane);

  const QString whole = kCorpus + "gen_png_debian_logo__cd_truncated.odg";
  const QString part = kCorpus + "gen_jpeg_qt_header__bitflip.odg";
  const QString text = temp.Path() + "/h.odg", empty = temp.Path() + "/empty.odg", noise = temp.Path() + "/noise.odg";
  for (const auto& [path, bytes] : {std::pair{text, QByteArray("This is not a drawing.\n")}, std::pair{empty, QByteArray()},
                                    std::pair{noise, QByteArray(40000, '\0')}}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray data = bytes;
    // The path test in the loop condition makes this a no-op for the other two files. The product
    // wraps modulo 2^32 and the byte is taken from its bits 13 to 20: i = 0 gives 0x00, i = 1
    // gives 0xBB. The noise is therefore the same on every run.
    for (int i = 0; path == noise && i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    file.write(data);
  }
  view->SetFileChooser([&](QWidget*) { return QStringList{whole, part, text, empty, noise}; });
  view->SelectFiles();
  view->RepairFiles();
  QVERIFY(test::WaitForRuns(view));

  QCOMPARE(list->rowImage(0), CQuentaListCtrl::kImageRepaired);
  QCOMPARE(list->rowImage(1), CQuentaListCtrl::kImageRepairedInPart);
  QCOMPARE(LineColour(log, whole + "  Repaired...."), kLogGreen);
  // Its content.xml is mended as far as it goes, and comes back cut.
  const QString partLine = part + "  Repaired in part.... cut: content.xml";
  QCOMPARE(LineColour(log, partLine), kLogAmber);
  for (const QString& nothing : {text, empty, noise}) {
    // The position in the chosen order is the row: text 2, empty 3, noise 4.
    const int row = static_cast<int>(QStringList{whole, part, text, empty, noise}.indexOf(nothing));
    QCOMPARE(list->rowImage(row), CQuentaListCtrl::kImageNothingFound);
    QCOMPARE(list->rowData(row), 0);
    QCOMPARE(LineColour(log, nothing + " no drawing data found in the file"), kLogRed);
  }
  // The size is tested first, so index 4 is read only when a fifth image exists.
  QVERIFY(list->rowImages().size() >= 5 && !list->rowImages()[4].isNull());

  auto* report = view->ReportPane();
  view->OnFileListSelect(1);
  QVERIFY(!report->isHidden());
  QCOMPARE(report->headline(), QStringLiteral("Repaired in part: gen_jpeg_qt_header__bitflip.odg"));
  QVERIFY2(report->summary().contains("in part"), qPrintable(report->summary()));
  bool damaged = false;
  // A single stretch of kind 1 or 2 is enough; where it lies in the file doesn't matter here.
  for (const auto& stretch : report->mapBar()->stretches()) damaged = damaged || stretch.kind == 1 || stretch.kind == 2;
  QVERIFY(damaged);
  QCOMPARE(report->memberTable()->topLevelItemCount(), 8);
  // The stored thumbnail is labelled for what it is, and the cut content is said over it.
  QCOMPARE(preview->state(), 6);
  QCOMPARE(preview->caption(), QStringLiteral("The drawing as last saved"));
  QVERIFY2(preview->notice().startsWith("The content was cut"), qPrintable(preview->notice()));
  // The log must be narrower than the report pane's distance from the left edge of its parent, so
  // the visible pane has to take room from the log.
  QVERIFY(log->width() < report->x());

  view->OnFileListSelect(0);
  QCOMPARE(report->headline(), QStringLiteral("Repaired whole: gen_png_debian_logo__cd_truncated.odg"));
  QCOMPARE(preview->caption(), QStringLiteral("The drawing as last saved"));
  // Row 1 had a notice just before, so it must be cleared when a row that came back whole is
  // selected.
  QCOMPARE(preview->notice(), QString());
  view->OnFileListSelect(2);
  QCOMPARE(report->headline(), QStringLiteral("No drawing data found in the file: h.odg"));

  // Nothing found is never saved.
  const QString out = temp.Path() + "/out";
  QVERIFY(QDir().mkpath(out));
  view->SetFolderChooser([&](QWidget*) { return out; });
  view->BrowseFolder();
  view->SaveFiles();
  QVERIFY(test::WaitForRuns(view));
  // QDir sorts by name, so jpeg comes before png although the rows stand the other way round.
  // QDir::Files keeps folders out of the comparison.
  QCOMPARE(QDir(out).entryList({"ODGFIX_*"}, QDir::Files),
           (QStringList{"ODGFIX_gen_jpeg_qt_header__bitflip.odg", "ODGFIX_gen_png_debian_logo__cd_truncated.odg"}));
}

QTEST_MAIN(EndToEndTest)
#include "test_end_to_end.moc"
