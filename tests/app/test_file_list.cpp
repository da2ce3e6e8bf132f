// SPDX-License-Identifier: GPL-2.0-or-later
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QDeadlineTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/control_ids.h"
#include "app_test_support.h"
#include "controls/html_message_box.h"
#include "controls/picture_box.h"
#include "controls/quenta_list_ctrl.h"
#include "jobs/work_area.h"
#include "salvage/odf/package_repair.h"

using namespace tessary;

namespace {

// Checks how files get into the main window's list and out of it, and what that does to the work
// area on disk. Files come in through a chooser, a real dialog or synthetic drag and drop events,
// and the tests compare rows, messages, preview state and buttons. For removal they build work
// folders by hand, each marked with the path it came from, so that a folder can be recognised
// after its row number changed. Every test starts from a new temporary area, message recorder and
// frame made in init().
QStringList Rows(CQuentaListCtrl* list) {
  QStringList rows;
  for (int i = 0; i < list->rowCount(); ++i) rows.append(list->rowText(i));
  return rows;
}

// The caller owns the result and must keep it until both the enter and the drop event have been
// handled, since those events only point to it.
QMimeData* UrlData(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
  data->setUrls(urls);
  return data;
}

// FileFolderPath takes the whole row list plus an index, so the tests keep a copy of the rows from
// before a removal to name the old folders.
std::vector<std::string> Utf8(const QStringList& rows) {
  std::vector<std::string> out;
  for (const QString& r : rows) out.push_back(r.toStdString());
  return out;
}

// A salvaged file folder with a marker naming the file it came from and a thumbnail.
void MakeFileFolder(const std::vector<std::string>& rows, std::size_t row) {
  // The path depends on the row as well as on the file name: /d/site.odg in row 1 has the folder
  // site.odg1. The same file therefore belongs in another folder once a row above it is removed.
  const QString folder = QString::fromStdString(FileFolderPath(rows, row));
  test::WriteFile(folder + "/origin.txt", QByteArray::fromStdString(rows[row]));
  QDir().mkpath(folder + "/Thumbnails");
  // A real picture, so that the preview can decode it and a test can tell a found thumbnail from a
  // missing one.
  QImage thumb(8, 8, QImage::Format_RGB32);
  thumb.fill(Qt::red);
  thumb.save(folder + "/Thumbnails/thumbnail.png");
}

QByteArray Origin(const std::vector<std::string>& rows, std::size_t row) {
  QFile file(QString::fromStdString(FileFolderPath(rows, row)) + "/origin.txt");
  // A text that is no path, so a missing folder differs from one whose marker is empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class FileListTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void duplicateRule_data();
  void duplicateRule();
  void dropListsOpenDocumentFilesOnceAndSaysWhatItRefuses();
  void selectDialogOffersDrawingsFirstThenEveryOpenDocument();
  void dropOffersOnlyCopyOrLink_data();
  void dropOffersOnlyCopyOrLink();
  void dropAllowsRepairOutsideRuns();
  void dropShowsTheListedTexts();
  void removeWithoutSelectionChangesNothing();
  void removeMovesFoldersOfRowsBelow();
  void removeKeepsFoldersInPlaceWhenNothingMoves();
  void removeTakesStandInsAlongWithTheirFolders();
  void wipingRunsOffTheUiThreadWhileBusy();

 private:
  std::unique_ptr<test::PrivateTemp> temp_;
  std::unique_ptr<test::MessageRecorder> messages_;
  std::unique_ptr<CMainFrame> frame_;
  CMendryView* view_ = nullptr;
  CQuentaListCtrl* list_ = nullptr;
};

// Qt Test calls this before every test function, and again for every data row, so rows listed by
// one case can't leak into the next.
void FileListTest::init() {
  temp_ = std::make_unique<test::PrivateTemp>();
  messages_ = std::make_unique<test::MessageRecorder>();
  frame_ = test::MakeFrame();
  view_ = frame_->MainView();
  list_ = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
}

void FileListTest::cleanup() {
  // The reverse of init(): the frame goes while the recorder and the temporary area still exist,
  // so whatever it does on closing still meets both.
  frame_.reset();
  messages_.reset();
  temp_.reset();
}

void FileListTest::duplicateRule_data() {
  QTest::addColumn<QStringList>("listed");
  QTest::addColumn<QStringList>("chosen");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QStringList>("messages");

  // The list keeps the spelling that came first, while the message names the path just refused.
  QTest::newRow("case of A to Z ignored")
      << QStringList{"/d/Site.odg"} << QStringList{"/D/SITE.ODG"} << QStringList{"/d/Site.odg"}
      << QStringList{"/D/SITE.ODG already exist in the list."};
  // The two paths differ in U+00C9 against U+00E9, the same letter in upper and lower case. Only A
  // to Z are folded, so both stay as separate rows.
  QTest::newRow("other letters compared exactly")
      << QStringList{"/d/\u00c9t\u00e9.odg"} << QStringList{"/d/\u00e9t\u00e9.odg"}
      << QStringList{"/d/\u00c9t\u00e9.odg", "/d/\u00e9t\u00e9.odg"} << QStringList{};
  // One duplicate doesn't stop the rest: b keeps its place at the top, and a and c are appended in
  // the order chosen.
  QTest::newRow("one of three listed")
      << QStringList{"/d/b.odg"} << QStringList{"/d/a.odg", "/d/b.odg", "/d/c.odg"}
      << QStringList{"/d/b.odg", "/d/a.odg", "/d/c.odg"} << QStringList{"/d/b.odg already exist in the list."};
  // The list is empty at first, so the second path can only clash with the one added a moment
  // earlier in the same call.
  QTest::newRow("twice in one selection")
      << QStringList{} << QStringList{"/d/a.odg", "/d/a.odg"} << QStringList{"/d/a.odg"}
      << QStringList{"/d/a.odg already exist in the list."};
}

void FileListTest::duplicateRule() {
  QFETCH(QStringList, listed);
  QFETCH(QStringList, chosen);
  QFETCH(QStringList, rows);
  QFETCH(QStringList, messages);
  if (!listed.isEmpty()) view_->AddChosenFiles(listed);
  view_->SetFileChooser([chosen](QWidget*) { return chosen; });
  view_->SelectFiles();
  QCOMPARE(Rows(list_), rows);
  QCOMPARE(messages_->Texts(), messages);
  for (const auto& m : messages_->Messages()) QCOMPARE(m.style, HtmlMessageBox::kNotice);
  for (int i = 0; i < list_->rowCount(); ++i) QCOMPARE(list_->rowImage(i), CQuentaListCtrl::kImageNotRepaired);
  QVERIFY(view_->RepairAllowed());
}

// Each OpenDocument file is listed once; whatever else is dropped is named in
// a message rather than left out without a word.
void FileListTest::dropListsOpenDocumentFilesOnceAndSaysWhatItRefuses() {
  view_->AddChosenFiles({"/x/a.odg"});
  QTemporaryDir folder;
  // A folder whose name ends like a drawing's: the name alone would let it in, so the refusal has
  // to come from looking at the disk.
  const QString drawingsFolder = folder.filePath("drawings.odg");
  QVERIFY(QDir().mkpath(drawingsFolder));
  // Twelve paths: four are added and eight are answered with a message. Case counts, as PLAN.ODG
  // and REPORT.ODT are refused, and the extension needn't come last, as b.odg.bak is listed. The
  // second t.ott is a duplicate of one added earlier in this very drop. The test never creates the
  // /x files, so listing a path must not require it to exist.
  QMimeData* data = UrlData({"/x/a.odg", "/x/PLAN.ODG", "/x/b.odg.bak", "/x/notes.txt", "/x/t.ott", "/x/s.ods",
                             "/x/talk.otp", "/x/REPORT.ODT", "/x/a.odf", "/x/x.zip", "/x/t.ott", drawingsFolder});
  QDragEnterEvent enter(QPoint(50, 150), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &enter);
  QDropEvent drop(QPointF(50, 150), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &drop);
  QVERIFY(drop.isAccepted());
  // The source offers copy and move; the view must settle on copy, because a source may delete its
  // original after a move.
  QCOMPARE(drop.dropAction(), Qt::CopyAction);
  QCOMPARE(Rows(list_), (QStringList{"/x/a.odg", "/x/b.odg.bak", "/x/t.ott", "/x/s.ods", "/x/talk.otp"}));
  const QString refused = " is not an OpenDocument file; it was not listed.";
  // Messages follow the order of the drop, with duplicates and refusals mixed, rather than being
  // grouped by reason.
  QCOMPARE(messages_->Texts(),
           (QStringList{"/x/a.odg already exist in the list.", "/x/PLAN.ODG" + refused, "/x/notes.txt" + refused,
                        "/x/REPORT.ODT" + refused, "/x/a.odf" + refused, "/x/x.zip" + refused,
                        "/x/t.ott already exist in the list.",
                        drawingsFolder + " is a folder, not a drawing file; it was not listed."}));
  // The return value is the number of rows added. Blanks and tabs around a path are cut off, so
  // the first one is listed as /x/c.odg in row 5, right after the five rows above.
  QCOMPARE(view_->AddDroppedFiles({"  /x/c.odg \t", "/x/d.otg", "/x/e.odp", "/x/f.ots", "/x/g.odt"}), 5);
  QCOMPARE(list_->rowText(5), QStringLiteral("/x/c.odg"));
  delete data;
}

void FileListTest::selectDialogOffersDrawingsFirstThenEveryOpenDocument() {
  QStringList filters;
  QString selected;
  // No chooser is set, so SelectFiles opens its own dialog and doesn't return until that is
  // closed. The timer is queued beforehand and fires inside the dialog's event loop, where it
  // notes the filters and rejects the dialog; without it the test would wait forever.
  QTimer::singleShot(0, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
        filters = dialog->nameFilters();
        selected = dialog->selectedNameFilter();
        dialog->reject();
      }
  });
  view_->SelectFiles();
  QCOMPARE(filters, (QStringList{"Draw File (*.odg)",
                                 "OpenDocument files (*.odg *.otg *.odt *.ott *.ods *.ots *.odp *.otp)"}));
  QCOMPARE(selected, QStringLiteral("Draw File (*.odg)"));
  QCOMPARE(list_->rowCount(), 0);
}

void FileListTest::dropOffersOnlyCopyOrLink_data() {
  QTest::addColumn<int>("offered");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<int>("action");
  // With move as the sole offer there is nothing acceptable, and the drop must be refused rather
  // than turned into something the source did not offer.
  QTest::newRow("move only") << int(Qt::MoveAction) << false << int(Qt::IgnoreAction);
  QTest::newRow("copy or move") << int(Qt::CopyAction | Qt::MoveAction) << true << int(Qt::CopyAction);
  // Link is taken when copy isn't on offer, and move is still passed over.
  QTest::newRow("link or move") << int(Qt::LinkAction | Qt::MoveAction) << true << int(Qt::LinkAction);
}

void FileListTest::dropOffersOnlyCopyOrLink() {
  QFETCH(int, offered);
  QFETCH(bool, accepted);
  QFETCH(int, action);
  QMimeData* data = UrlData({"/x/a.odg"});
  const auto actions = Qt::DropActions(offered);
  QDragEnterEvent enter(QPoint(50, 150), actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &enter);
  QCOMPARE(enter.isAccepted(), accepted);
  if (accepted) QCOMPARE(int(enter.dropAction()), action);
  // Sent even when the enter event was refused, so the drop handler has to turn down a move by
  // itself and not rely on the earlier answer.
  QDropEvent drop(QPointF(50, 150), actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &drop);
  QCOMPARE(drop.isAccepted(), accepted);
  QCOMPARE(list_->rowCount(), accepted ? 1 : 0);
  if (accepted) QCOMPARE(int(drop.dropAction()), action);
  delete data;
}

void FileListTest::dropAllowsRepairOutsideRuns() {
  QVERIFY(!view_->RepairAllowed());
  // Goes straight to the view without drag events; one listed row and no run under way are enough
  // to allow repair.
  view_->AddDroppedFiles({"/x/a.odg"});
  QVERIFY(view_->RepairAllowed());
  QVERIFY(test::Find<QPushButton>(view_, ids::kRepairButton)->isEnabled());
  QVERIFY(test::Find<QPushButton>(view_, ids::kRemoveButton)->isEnabled());
}

void FileListTest::dropShowsTheListedTexts() {
  auto* preview = test::Find<CPictureBox>(view_, ids::kPreviewPane);
  auto* log = test::Find<QTextEdit>(view_, ids::kLogPane);
  QCOMPARE(preview->state(), int(kPreviewNoFiles));
  QMimeData* data = UrlData({"/x/a.odg"});
  QDragEnterEvent enter(QPoint(50, 150), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &enter);
  QDropEvent drop(QPointF(50, 150), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &drop);
  QCOMPARE(list_->rowCount(), 1);
  QCOMPARE(preview->state(), int(kPreviewSelectToRepair));
  // The whole log is compared, so the listing text has to stand alone there.
  QCOMPARE(log->toPlainText(), kListedLogText);
  delete data;
}

void FileListTest::removeWithoutSelectionChangesNothing() {
  view_->AddChosenFiles({"/x/a.odg", "/x/b.odg"});
  // Nothing is selected, which must end in a message with both rows kept and repair still allowed.
  view_->RemoveFiles();
  QCOMPARE(messages_->Texts(), QStringList{"No file(s) selected to remove."});
  QCOMPARE(list_->rowCount(), 2);
  QVERIFY(view_->RepairAllowed());
}

void FileListTest::removeMovesFoldersOfRowsBelow() {
  // Three files share the name site.odg, so their folders differ by row number alone: site.odg0,
  // site.odg1 and site.odg3. Removing rows 0 and 2 sends /b from site.odg1 to site.odg0 and /d
  // from site.odg3 to site.odg1. Each target was in use before, so it has to be wiped or vacated
  // first; moving in the wrong order would mix up or lose a file's members.
  const QStringList paths{"/a/site.odg", "/b/site.odg", "/c/plan.odg", "/d/site.odg"};
  view_->AddChosenFiles(paths);
  QVERIFY(CreateWorkAreaRoot());
  const auto oldRows = Utf8(paths);
  for (std::size_t i = 0; i < oldRows.size(); ++i) MakeFileFolder(oldRows, i);

  list_->setRowSelected(0, true);
  list_->setRowSelected(2, true);
  view_->RemoveFiles();

  QCOMPARE(Rows(list_), (QStringList{"/b/site.odg", "/d/site.odg"}));
  const auto newRows = Utf8(Rows(list_));
  QCOMPARE(Origin(newRows, 0), QByteArray("/b/site.odg"));
  QCOMPARE(Origin(newRows, 1), QByteArray("/d/site.odg"));
  const QDir root(QString::fromStdString(WorkAreaRoot()));
  // Hidden entries are included, so a leftover site.odg3, plan.odg2 or temporary folder would make
  // this fail.
  QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           (QStringList{"site.odg0", "site.odg1"}));

  auto* preview = test::Find<CPictureBox>(view_, ids::kPreviewPane);
  QCOMPARE(preview->state(), 3);
  view_->OnFileListSelect(1);
  QCOMPARE(preview->state(), 6);
  // The thumbnail now exists only in the moved folder, so a decoded picture means the view looked
  // it up under the new row number.
  QVERIFY(preview->isDecoded());
}

void FileListTest::removeKeepsFoldersInPlaceWhenNothingMoves() {
  const QStringList paths{"/a/one.odg", "/b/two.odg", "/c/three.odg"};
  view_->AddChosenFiles(paths);
  QVERIFY(CreateWorkAreaRoot());
  const auto oldRows = Utf8(paths);
  for (std::size_t i = 0; i < oldRows.size(); ++i) MakeFileFolder(oldRows, i);
  // The last row has none below it, so the other two folders keep their numbers and must stay
  // untouched.
  list_->setRowSelected(2, true);
  view_->RemoveFiles();
  const auto newRows = Utf8(Rows(list_));
  QCOMPARE(Origin(newRows, 0), QByteArray("/a/one.odg"));
  QCOMPARE(Origin(newRows, 1), QByteArray("/b/two.odg"));
  // Looked up with the old rows, because the shortened list no longer has a row 2.
  QVERIFY(!QFileInfo::exists(QString::fromStdString(FileFolderPath(oldRows, 2))));
}

// The blank stand-ins of a row's lost pictures belong to that row: they move
// with its folder and go with it, never to the row that takes its place.
void FileListTest::removeTakesStandInsAlongWithTheirFolders() {
  const QStringList paths{"/a/one.odg", "/b/two.odg", "/c/three.odg"};
  view_->AddChosenFiles(paths);
  QVERIFY(CreateWorkAreaRoot());
  const auto oldRows = Utf8(paths);
  for (std::size_t i = 0; i < oldRows.size(); ++i) {
    MakeFileFolder(oldRows, i);
    test::WriteFile(QString::fromStdString(StandInFolder(FileFolderPath(oldRows, i))) + "/Pictures/lost.png",
                    QByteArray::fromStdString(oldRows[i]));
  }
  list_->setRowSelected(0, true);
  view_->RemoveFiles();

  const auto newRows = Utf8(Rows(list_));
  for (std::size_t i = 0; i < newRows.size(); ++i) {
    QFile standIn(QString::fromStdString(StandInFolder(FileFolderPath(newRows, i))) + "/Pictures/lost.png");
    QVERIFY(standIn.open(QIODevice::ReadOnly));
    QCOMPARE(standIn.readAll(), QByteArray::fromStdString(newRows[i]));
  }
  const QDir root(QString::fromStdString(WorkAreaRoot()));
  // Both folders of one.odg are gone, and the other two pairs moved down by one: two from 1 to 0,
  // three from 2 to 1.
  QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           (QStringList{"three.odg1", "three.odg1#stand-ins", "two.odg0", "two.odg0#stand-ins"}));
}

// Deleting a large work area takes seconds: meanwhile the window must go on
// painting and show that it is busy, and no command may start.
void FileListTest::wipingRunsOffTheUiThreadWhileBusy() {
  const std::thread::id uiThread = std::this_thread::get_id();
  // Atomic because the timer sets it on the UI thread while the wiper polls it from its own.
  std::atomic<bool> sawBusy{false};
  QTimer watch;
  // The timer can fire during a wipe only if the UI thread keeps processing events. A hit
  // therefore proves that the window stays alive, and also that the wait cursor, the disabled
  // frame and Busy() hold at the same moment.
  connect(&watch, &QTimer::timeout, this, [&] {
    const QCursor* cursor = QApplication::overrideCursor();
    if (cursor && cursor->shape() == Qt::WaitCursor && !frame_->isEnabled() && view_->Busy()) sawBusy = true;
  });
  watch.start(1);
  QList<std::thread::id> wipeThreads;
  view_->SetFolderWiper([&](const std::string& folder) {
    wipeThreads.append(std::this_thread::get_id());
    // Holds the wipe back until the busy state was seen, as deleting these tiny folders could
    // finish before the first tick. After five seconds it goes on anyway, so a failure ends in a
    // failed check and not in a hang.
    QDeadlineTimer patience(5000);
    while (!sawBusy && !patience.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The real deletion still has to happen, as the checks below look for the folders on disk.
    WipeFolder(folder);
  });

  view_->AddChosenFiles({"/a/one.odg", "/b/two.odg"});
  QVERIFY(CreateWorkAreaRoot());
  const auto rows = Utf8(Rows(list_));
  for (std::size_t i = 0; i < rows.size(); ++i) MakeFileFolder(rows, i);
  list_->setRowSelected(0, true);
  view_->RemoveFiles();
  // Removing row 0 wipes one folder; two.odg moves from row 1 to row 0 without a call to the
  // wiper.
  QCOMPARE(wipeThreads.size(), 1);
  QVERIFY(sawBusy);
  // The new row 0 uses two.odg0, so one.odg0 can't reappear under the same name.
  QVERIFY(!QFileInfo::exists(QString::fromStdString(FileFolderPath(rows, 0))));

  // Cleared so that the second wipe has to show the busy state itself and can't pass on the first
  // one's result.
  sawBusy = false;
  view_->AddChosenFiles({"/c/three.odg"});  // Select files wipes the whole work area
  QCOMPARE(wipeThreads.size(), 2);
  QVERIFY(sawBusy);
  QVERIFY(!QFileInfo::exists(QString::fromStdString(WorkAreaRoot())));
  for (std::thread::id id : wipeThreads) QVERIFY(id != uiThread);
  // Cursor, frame and busy flag must all be back to normal once the call returns; an override
  // cursor left on Qt's stack would keep the wait cursor showing.
  QVERIFY(!QApplication::overrideCursor());
  QVERIFY(frame_->isEnabled() && !view_->Busy());
}

QTEST_MAIN(FileListTest)
#include "test_file_list.moc"
