// SPDX-License-Identifier: GPL-2.0-or-later
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <random>

#include "app/command_ids.h"
#include "app/control_ids.h"
#include "app/search_run.h"
#include "app_test_support.h"
#include "controls/est_progress_ctrl.h"
#include "controls/quenta_list_ctrl.h"

using namespace tessary;

namespace {

// Drives the main window's disk search against a generated image file. WriteImage plants corpus
// drawings in noise, a source chooser set by the test hands the image's path to the view, and the
// search command starts the run. Window collects the controls and says what a running and an ended
// search look like. One test follows found documents through repair until the window closes; the
// other checks outcomes that must leave an existing list as it was. Results in list and log are
// read after WaitForRuns, since the search is still going when trigger() returns.
const QString kOriginals = QStringLiteral(TESSARY_CORPUS_DIR "/originals/");
const QStringList kDocuments{kOriginals + "gen_png_debian_logo.odg", kOriginals + "oodoc_template.odg"};
constexpr int kImageSize = 1 << 20;
// Byte 65536 and byte 614400. The first document must stay below 548864 bytes or the second
// overwrites its tail, and the second below 434176 bytes to fit inside the 1 MiB image.
constexpr int kFirstOffset = 16 * 4096, kSecondOffset = 150 * 4096;

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 1 MiB of seeded noise, with `documents` written whole at 4096-aligned offsets.
void WriteImage(const QString& path, const QStringList& documents) {
  QByteArray image(kImageSize, '\0');
  // A constant seed gives the same bytes on every run, so a chance match in the noise cannot come
  // and go between runs.
  std::mt19937 noise(20240611);
  for (char& byte : image) byte = static_cast<char>(noise());
  const int offsets[] = {kFirstOffset, kSecondOffset};
  for (qsizetype i = 0; i < documents.size(); ++i) {
    // Read gives an empty array when a corpus file can't be opened. Nothing is then planted, and
    // the row count in the calling test shows it.
    const QByteArray document = Read(documents[i]);
    image.replace(offsets[i], document.size(), document);
  }
  test::WriteFile(path, image);
}

// The colour of the log line that is exactly `text`; invalid when absent.
QColor LineColour(QTextEdit* log, const QString& text) {
  for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next())
    if (b.text() == text) return b.begin().fragment().charFormat().foreground().color();
  // An invalid colour equals no valid one, so a missing line fails the comparison just as a wrong
  // colour does.
  return QColor();
}

// Members are initialised in the order they are declared: frame has to come before view, and view
// before the controls that are looked up in it.
struct Window {
  std::unique_ptr<CMainFrame> frame = test::MakeFrame();
  CMendryView* view = frame->MainView();
  CQuentaListCtrl* list = test::Find<CQuentaListCtrl>(view, ids::kFileList);
  QTextEdit* log = test::Find<QTextEdit>(view, ids::kLogPane);
  QPushButton* select = test::Find<QPushButton>(view, ids::kSelectButton);
  QPushButton* repair = test::Find<QPushButton>(view, ids::kRepairButton);
  QPushButton* stop = test::Find<QPushButton>(view, ids::kStopButton);
  CEstProgressCtrl* progress = test::Find<CEstProgressCtrl>(view, ids::kFileProgress);

  // isHidden() reports a widget's own hidden flag, so the answer doesn't depend on whether the
  // main window is on screen.
  bool Running() const { return !stop->isHidden() && !select->isEnabled() && !repair->isEnabled() && !progress->isHidden(); }
  // The repair button is left out here; both tests check it next to their call.
  bool Ended() const { return stop->isHidden() && select->isEnabled() && progress->isHidden() && view->SelectAllowed(); }
};

}  // namespace

class DiskSearchTest : public QObject {
  Q_OBJECT

 private slots:
  void listsTheDocumentsFoundForRepair();
  void leavesTheListWhenNothingIsFound_data();
  void leavesTheListWhenNothingIsFound();
};

void DiskSearchTest::listsTheDocumentsFoundForRepair() {
  test::PrivateTemp temp;
  test::MessageRecorder messages;
  Window w;
  const QString image = temp.Path() + "/disk.img";
  WriteImage(image, kDocuments);
  w.view->SetSourceChooser([&](QWidget*) { return image; });

  QAction* search = w.frame->Action(kCmdSearchDisk);
  QCOMPARE(search->text(), QStringLiteral("Search a disk or image…"));
  QVERIFY(w.frame->menuBar()->actions().first()->menu()->actions().contains(search));
  search->trigger();
  // No events are processed between trigger() and this check, so the command must switch the
  // controls before it returns.
  QVERIFY(w.Running());
  QVERIFY(!search->isEnabled() && !w.frame->Action(kCmdSelectFiles)->isEnabled());
  QVERIFY(test::WaitForRuns(w.view));
  QVERIFY(w.Ended() && w.repair->isEnabled());
  QCOMPARE(w.progress->value(), w.progress->maximum());

  QCOMPARE(w.list->rowCount(), 2);
  const QString carved = QString::fromStdString(CarveFolderRoot());
  for (int row = 0; row < 2; ++row) {
    QVERIFY2(w.list->rowText(row).startsWith(carved + "/"), qPrintable(w.list->rowText(row)));
    // Rows follow the position in the image: the document at 65536 is row 0, the one at 614400 is
    // row 1. The carved copy must match its original byte for byte.
    QCOMPARE(Read(w.list->rowText(row)), Read(kDocuments[row]));
    QCOMPARE(w.list->rowImage(row), CQuentaListCtrl::kImageNotRepaired);
  }
  QCOMPARE(LineColour(w.log, "Searching " + image + " for documents...."), kLogBlack);
  QCOMPARE(LineColour(w.log, "2 document(s) found in " + image + "...."), kLogGreen);
  QVERIFY(messages.Texts().isEmpty());

  w.view->RepairFiles();
  QVERIFY(test::WaitForRuns(w.view));
  for (int row = 0; row < 2; ++row) {
    QCOMPARE(w.list->rowImage(row), CQuentaListCtrl::kImageRepaired);
    QCOMPARE(w.list->rowData(row), 1);
  }

  // What the search wrote goes with the program.
  QVERIFY(QFileInfo::exists(carved));
  QVERIFY(w.frame->close());
  QVERIFY(!QFileInfo::exists(carved));
}

void DiskSearchTest::leavesTheListWhenNothingIsFound_data() {
  QTest::addColumn<bool>("imageExists");
  QTest::addColumn<QStringList>("documents");
  QTest::addColumn<bool>("stop");
  QTest::addColumn<QString>("line");  // %1: the image
  QTest::addColumn<QColor>("colour");
  QTest::newRow("noise") << true << QStringList{} << false << "No document found in %1...." << kLogRed;
  QTest::newRow("no such file") << false << QStringList{} << false << "%1: No such file or directory" << kLogRed;
  // The image does hold both documents here, so an unchanged list comes from the stop and not from
  // a lack of finds.
  QTest::newRow("stopped") << true << kDocuments << true << "%1 search has been stopped by the user...." << kLogBlack;
}

void DiskSearchTest::leavesTheListWhenNothingIsFound() {
  QFETCH(bool, imageExists);
  QFETCH(QStringList, documents);
  QFETCH(bool, stop);
  QFETCH(QString, line);
  QFETCH(QColor, colour);
  test::PrivateTemp temp;
  test::MessageRecorder messages;
  Window w;
  const QString image = temp.Path() + "/disk.img";
  if (imageExists) WriteImage(image, documents);
  // One row is listed beforehand, so a search that cleared the list or added to it would show in
  // the count below.
  w.view->AddChosenFiles({kDocuments[1]});
  w.view->SetSourceChooser([&](QWidget*) { return image; });

  w.frame->Action(kCmdSearchDisk)->trigger();
  // The run waits for this thread to show its first log line: Stop comes first.
  if (stop) w.view->StopRun();
  QVERIFY(test::WaitForRuns(w.view));

  QCOMPARE(LineColour(w.log, line.arg(image)), colour);
  QCOMPARE(w.list->rowCount(), 1);
  QCOMPARE(w.list->rowText(0), kDocuments[1]);
  QVERIFY(w.Ended() && w.repair->isEnabled());
  QCOMPARE(messages.Texts().size(), stop ? 1 : 0);  // the Stop question alone
}

QTEST_MAIN(DiskSearchTest)
#include "test_disk_search.moc"
