// SPDX-License-Identifier: GPL-2.0-or-later
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

#include "app/control_ids.h"
#include "app/instruction_text.h"
#include "app/salvage_report_pane.h"
#include "app_test_support.h"
#include "controls/picture_box.h"
#include "controls/quenta_list_ctrl.h"
#include "controls/xedit_prompt.h"
#include "jobs/work_area.h"

using namespace tessary;

namespace {

// Bold as drawn: the character's own format over the pane's default font.
bool BoldAt(QTextEdit* pane, int position) {
  QTextCursor cursor(pane->document());
  cursor.setPosition(position + 1);  // the format of the character before the cursor
  // resolve fills whatever the character format leaves unset from the document's default font, so
  // text that is bold only through the pane's own font counts as bold too.
  return cursor.charFormat().font().resolve(pane->document()->defaultFont()).bold();
}

// As in BoldAt, the cursor stands one past the character, because charFormat describes the
// character before it. A character without a foreground of its own gives the colour of a default
// brush, not the palette's text colour.
QColor ColourAt(QTextEdit* pane, int position) {
  QTextCursor cursor(pane->document());
  cursor.setPosition(position + 1);
  return cursor.charFormat().foreground().color();
}

// Sends the move straight to the widget, with the real pointer left where it is. Point (3, 3) is
// in the widget's own coordinates. sendEvent delivers before it returns, so the status text can be
// compared on the very next line.
void HoverOver(QWidget* widget) {
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

}  // namespace

// Each test acts on the view through public calls or simulated input and reads the result from
// controls found by object name. Qt Test runs init before and cleanup after every test function
// and every data row, so no row sees the window of the row before it.
class ViewControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void buttons_data();
  void buttons();
  void labelsFieldsAndLists();
  void instructionBoldParts_data();
  void instructionBoldParts();
  void appendLogColoursAndScrolls();
  void hoverTextsGoToTheStatusBar();
  void statusPaneKeepsOneLineAndNothingMoves();
  void textsUseTheDesktopFont();
  void tabFollowsTheLayout();
  void reportFollowsTheSelection();
  void rebuiltDrawingGoesWithTheShownFile();
  void previewLookupWithoutWorkArea();
  void leftoverWorkAreaIsWipedAtStart();
  void backgroundShowsBodyColourAndArtwork();

 private:
  // Members are destroyed from the last to the first, so the declaration order also takes the
  // window down before the recorder and the temporary area.
  std::unique_ptr<test::PrivateTemp> temp_;
  std::unique_ptr<test::MessageRecorder> messages_;
  std::unique_ptr<CMainFrame> frame_;
  // Taken from frame_ in init and not refreshed when a test replaces the frame; such a test has to
  // ask the new frame for its view.
  CMendryView* view_ = nullptr;
};

// The temporary area and the message recorder come first, so the window's start-up already runs
// with both in place.
void ViewControlsTest::init() {
  temp_ = std::make_unique<test::PrivateTemp>();
  messages_ = std::make_unique<test::MessageRecorder>();
  frame_ = test::MakeFrame();
  view_ = frame_->MainView();
}

// Goes in the reverse order of init: the window has to be gone before the objects it ran under.
// view_ keeps its old value until the next init and must not be used in between.
void ViewControlsTest::cleanup() {
  frame_.reset();
  messages_.reset();
  temp_.reset();
}

// Expected look of the buttons in a new window with no files listed. The column names must match
// the QFETCH names in buttons(), and id is the object name the button is looked up by.
void ViewControlsTest::buttons_data() {
  QTest::addColumn<QString>("id");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("tip");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<bool>("hidden");
  QTest::newRow("select") << ids::kSelectButton << "Select files" << "Select file(s)" << true << false;
  QTest::newRow("remove") << ids::kRemoveButton << "Remove files" << "Remove file(s)" << false << false;
  QTest::newRow("repair") << ids::kRepairButton << "Repair files" << "Repair file(s)" << false << false;
  QTest::newRow("save") << ids::kSaveButton << "Save..." << "Save file(s)" << false << false;
  // Enabled and hidden are checked apart: Stop starts out enabled although it cannot be seen.
  QTest::newRow("stop") << ids::kStopButton << "Stop" << "Stop" << true << true;
  QTest::newRow("exit") << ids::kExitButton << "Exit" << "Exit" << true << false;
  QTest::newRow("browse") << ids::kBrowseButton << "..." << "Browse folder" << false << false;
}

void ViewControlsTest::buttons() {
  QFETCH(QString, id);
  QFETCH(QString, text);
  QFETCH(QString, tip);
  QFETCH(bool, enabled);
  QFETCH(bool, hidden);
  // findChild gives null when no push button has this name, so the pointer is checked before its
  // first use.
  auto* button = view_->findChild<QPushButton*>(id);
  QVERIFY(button);
  QCOMPARE(button->text(), text);
  QCOMPARE(button->toolTip(), tip);
  QCOMPARE(button->isEnabled(), enabled);
  // isHidden asks about the widget itself, while isVisible would also depend on whether its
  // parents are shown.
  QCOMPARE(button->isHidden(), hidden);
  QVERIFY(!button->icon().isNull());
}

void ViewControlsTest::labelsFieldsAndLists() {
  // The labels share one object name and are therefore collected as a group. Sorting makes the
  // comparison independent of the order they were created in, which is why the expected list is
  // alphabetical and not in screen order.
  QStringList labels;
  for (QLabel* label : view_->findChildren<QLabel*>(ids::kLabel)) labels.append(label->text());
  labels.sort();
  QCOMPARE(labels, (QStringList{"File preview:", "File progress:", "Please select location to save repaired file(s):",
                                "Total files progress:"}));
  for (QLabel* label : view_->findChildren<QLabel*>(ids::kLabel)) {
    // Two of the four labels are headings and must be bold; the two progress labels must not be.
    const bool heading = label->text() == "File preview:" || label->text().startsWith("Please select");
    QCOMPARE(label->font().bold(), heading);
    QVERIFY(!label->autoFillBackground());  // the body colour shows behind the text
  }
  auto* extract = test::Find<QCheckBox>(view_, ids::kExtractMedia);
  QCOMPARE(extract->text(), QString("Extract Media.."));
  QVERIFY(extract->isChecked());
  auto* field = test::Find<CXEditPrompt>(view_, ids::kDestinationField);
  QCOMPARE(field->promptText(), QString("<Please enter valid path to save repaired Draw file(s)> "));
  QCOMPARE(field->promptColor(), QColor(158, 158, 158));
  QVERIFY(field->isPromptShown());
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  QCOMPARE(list->headerItem()->text(0), QString("File Name"));
  // reportFollowsTheSelection clicks to the right of this width to show that a row reaches further
  // than its column.
  QCOMPARE(list->columnWidth(0), 900);
  QCOMPARE(list->rowImages().size(), 5);  // failed, whole, listed, in part, nothing found
  auto* scan = test::Find<QTreeWidget>(view_, ids::kScanList);
  QVERIFY(scan->isHidden());
  QCOMPARE(scan->headerItem()->text(0), QString("File Name"));
  QCOMPARE(scan->columnWidth(0), 0);
  auto* log = test::Find<QTextEdit>(view_, ids::kLogPane);
  QVERIFY(log->isReadOnly());
  QCOMPARE(log->toPlainText(), kStartLogText);
  QVERIFY(BoldAt(log, 0));
  QVERIFY(test::Find<QTextEdit>(view_, ids::kInstructionPane)->isReadOnly());
  // 0 is the state after a start that found no leftover work area; leftoverWorkAreaIsWipedAtStart
  // expects 6 instead.
  QCOMPARE(test::Find<CPictureBox>(view_, ids::kPreviewPane)->state(), 0);
}

// id is the number behind the Instruction value. boldWords lists the bold runs in the order of the
// text, so a word that is bold in two places stands twice, as .odg does in T1.
void ViewControlsTest::instructionBoldParts_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<bool>("boldPreview");
  QTest::addColumn<QStringList>("boldWords");
  QTest::newRow("T1") << 1 << false << QStringList{"Select files", ".odg", "Repair files", ".odg"};
  // The same T1 text with one more bold run: preview turns bold through the second argument of
  // SetInstruction.
  QTest::newRow("T1 after emptying") << 1 << true
                                     << QStringList{"Select files", ".odg", "Repair files", "preview", ".odg"};
  QTest::newRow("T2") << 2 << false << QStringList{"odg file(s)"};
  QTest::newRow("T3") << 3 << false << QStringList{"item in the list", "Browse folder", "Save....", ".odg"};
  QTest::newRow("T4") << 4 << false << QStringList{"odg file(s)"};
  QTest::newRow("T5") << 5 << false << QStringList{"odg file(s)"};
}

void ViewControlsTest::instructionBoldParts() {
  QFETCH(int, id);
  QFETCH(bool, boldPreview);
  QFETCH(QStringList, boldWords);
  auto* pane = test::Find<QTextEdit>(view_, ids::kInstructionPane);
  view_->SetInstruction(static_cast<Instruction>(id), boldPreview);
  const QString text = pane->toPlainText();
  // The texts must be equal first, since the loop below uses positions in this text to look up
  // formats in the pane.
  QCOMPARE(text, InstructionFor(static_cast<Instruction>(id)).text);
  QString bold;
  // Every character that is not bold becomes a bar, so the bold runs are what remains between
  // bars. With Save bold, "Use Save now" turns into "||||Save||||" and the split gives the single
  // run "Save". Two bold words with a bold space between them stay one run.
  for (int i = 0; i < text.size(); ++i) bold += BoldAt(pane, i) ? text[i] : QChar('|');
  const QStringList runs = bold.split('|', Qt::SkipEmptyParts);
  QCOMPARE(runs, boldWords);
  // The runs alone do not say where the bold text stands. "odg file(s)" has 11 characters, so a
  // run that starts at 19 ends at 29, and the neighbours at 18 and 30 must be plain.
  if (id == 2 || id == 4) QVERIFY(BoldAt(pane, 19) && BoldAt(pane, 29) && !BoldAt(pane, 18) && !BoldAt(pane, 30));
}

void ViewControlsTest::appendLogColoursAndScrolls() {
  auto* log = test::Find<QTextEdit>(view_, ids::kLogPane);
  // Empties the log, so position 0 below is the first appended character and not part of the start
  // text.
  view_->SetLogText(QString());
  // Sixty lines make the text higher than the pane, which the scroll bar checks at the end need.
  for (int i = 0; i < 60; ++i) view_->AppendLog(QString("/d/f%1.odg file is open....\r\n").arg(i), kLogBlack);
  // Positions count from 0, so the length before the red lines is the position of their first
  // character.
  const int redStart = log->toPlainText().size();
  view_->AppendLog("/d/a.odg not Repaired....\r\n", kLogRed);
  view_->AppendLog("/d/b.odg not Repaired....\r\n", kLogRed);
  const QString text = log->toPlainText();
  QVERIFY(!text.contains('\r'));
  QCOMPARE(ColourAt(log, 0), kLogBlack);
  // redStart - 1 is the line break. Reading there would put the cursor at the start of the next
  // line, where charFormat gives the format of the character after it, which is red. The last
  // black character that can be read is therefore at redStart - 2.
  QCOMPARE(ColourAt(log, redStart - 2), kLogBlack);
  QCOMPARE(ColourAt(log, redStart), kLogRed);
  QCOMPARE(ColourAt(log, text.indexOf("/d/b.odg")), kLogRed);
  QVERIFY(BoldAt(log, redStart));
  // Without this check, a pane with nothing to scroll would pass the next comparison as 0 against
  // 0.
  QVERIFY(log->verticalScrollBar()->maximum() > 0);
  QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
}

void ViewControlsTest::hoverTextsGoToTheStatusBar() {
  HoverOver(test::Find<QPushButton>(view_, ids::kSelectButton));
  QCOMPARE(frame_->StatusText(), QString("Select files"));
  auto* log = test::Find<QTextEdit>(view_, ids::kLogPane);
  view_->SetLogText(QString(300, 'x'));
  // A text edit receives mouse events on its viewport, so the hover is sent there and not to the
  // pane itself.
  HoverOver(log->viewport());
  // 300 characters go in and 259 come out: the text handed to the status bar is cut at that
  // length.
  QCOMPARE(frame_->StatusText(), QString(259, 'x'));
  test::Find<CXEditPrompt>(view_, ids::kDestinationField)->setWindowText("/some/where");
  HoverOver(test::Find<QWidget>(view_, ids::kDestinationField));
  QCOMPARE(frame_->StatusText(), QString("/some/where"));
  // The bare view has no text of its own to show, so hovering it clears what the last control
  // left.
  HoverOver(view_);
  QCOMPARE(frame_->StatusText(), QString());
  // The hover before this left the status empty. A known text is needed to tell "left alone" from
  // "cleared" when the scan list is hovered.
  frame_->SetStatusText("kept");
  HoverOver(test::Find<QTreeWidget>(view_, ids::kScanList));
  QCOMPARE(frame_->StatusText(), QString("kept"));
}

void ViewControlsTest::statusPaneKeepsOneLineAndNothingMoves() {
  auto* pane = frame_->statusBar()->findChild<QLabel*>(ids::kStatusPane);
  // The short waits here and after each hover let pending layout events run, so the geometries
  // compared are settled ones.
  QTest::qWait(20);
  const QRect viewBefore = view_->geometry();
  const QRect paneBefore = pane->geometry();

  HoverOver(test::Find<QTextEdit>(view_, ids::kInstructionPane)->viewport());
  QTest::qWait(20);
  // section gives the part before the first line break, or the whole text when there is none.
  QCOMPARE(frame_->StatusText(), InstructionFor(Instruction::T1).text.section('\n', 0, 0));
  QCOMPARE(pane->text(), frame_->StatusText());
  QCOMPARE(view_->geometry(), viewBefore);
  QCOMPARE(pane->geometry(), paneBefore);

  // 200 characters and the second line together stay below the 259 limit, so what is cut here is
  // cut by the line break and by the pane's width.
  view_->SetLogText(QString(200, 'w') + "\nsecond line");
  HoverOver(test::Find<QTextEdit>(view_, ids::kLogPane)->viewport());
  QTest::qWait(20);
  QCOMPARE(frame_->StatusText(), QString(200, 'w'));
  // StatusText keeps the full first line while the label shows a shortened one. 0x2026 is the
  // ellipsis character, and the shortened text including it must fit inside the label.
  QVERIFY(pane->text().endsWith(QChar(0x2026)));
  QVERIFY(pane->fontMetrics().horizontalAdvance(pane->text()) <= pane->contentsRect().width());
  QCOMPARE(view_->geometry(), viewBefore);
  QCOMPARE(pane->geometry(), paneBefore);
}

// Every text of the view is drawn in the desktop's own face, as the menus
// around it are: no named face comes back as a serif stand-in.
void ViewControlsTest::textsUseTheDesktopFont() {
  // QFontInfo names the face in use after font matching, while QFont::family gives the one asked
  // for, so a substituted face is noticed.
  const QString desktop = QFontInfo(QApplication::font()).family();
  QList<QWidget*> texts;
  for (QLabel* label : view_->findChildren<QLabel*>(ids::kLabel)) texts << label;
  texts << test::Find<QWidget>(view_, ids::kExtractMedia) << test::Find<QWidget>(view_, ids::kDestinationField)
        << test::Find<QWidget>(view_, ids::kSelectButton) << test::Find<QWidget>(view_, ids::kLogPane);
  for (QWidget* widget : texts) QCOMPARE(QFontInfo(widget->font()).family(), desktop);
  // The text panes are checked through the document's default font as well, because that is the
  // font their text is laid out with.
  for (const char* pane : {ids::kInstructionPane, ids::kLogPane})
    QCOMPARE(QFontInfo(test::Find<QTextEdit>(view_, pane)->document()->defaultFont()).family(), desktop);
}

// Tab walks the controls as they stand, top to bottom and left to right, and
// each control it stops at can be seen.
void ViewControlsTest::tabFollowsTheLayout() {
  // A listed file enables Remove and Repair, and the next call does the same for the destination
  // controls. Tab passes over disabled controls, so the full order needs all of them enabled.
  view_->AddChosenFiles({"/d/a.odg"});
  view_->EnableDestinationControls(true);
  frame_->activateWindow();
  // focusWidget gives null while no window of the application has the focus, so the walk has to
  // wait for activation.
  QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
  auto* select = test::Find<QWidget>(view_, ids::kSelectButton);
  select->setFocus(Qt::TabFocusReason);
  QStringList visited;
  // Ten controls make a full round. Twelve steps go on to the first two again, which shows that
  // the order closes on itself.
  for (int i = 0; i < 12; ++i) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus && focus->isVisible());
    visited.append(focus->objectName());
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  const QStringList expected = {ids::kSelectButton, ids::kRemoveButton, ids::kRepairButton, ids::kFileList,
                                ids::kDestinationField, ids::kBrowseButton, ids::kSaveButton, ids::kExtractMedia,
                                ids::kLogPane, ids::kExitButton, ids::kSelectButton, ids::kRemoveButton};
  QCOMPARE(visited, expected);
}

// The report and the preview show the selected file, and nothing once no
// file is selected any longer.
void ViewControlsTest::reportFollowsTheSelection() {
  frame_->resize(1600, 1000);
  const QString corpus = QStringLiteral(TESSARY_CORPUS_DIR "/damaged/");
  view_->AddChosenFiles({corpus + "oodoc_template__cd_truncated.odg", corpus + "calligra_direct_data__cd_zeroed.odg"});
  // RepairFiles only starts the run; the results can be read once WaitForRuns has returned.
  view_->RepairFiles();
  QVERIFY(test::WaitForRuns(view_));
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  auto* report = view_->ReportPane();
  auto* preview = test::Find<CPictureBox>(view_, ids::kPreviewPane);
  QTest::qWait(20);

  // Far right in the row, past the first 900 pixels, is still the row.
  const QRect row1 = list->visualItemRect(list->topLevelItem(1));
  // A viewport wider than 1000 pixels puts the click below at an x above 980, clear of the
  // 900-pixel column.
  QVERIFY(list->viewport()->width() > 1000);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(list->viewport()->width() - 20, row1.center().y()));
  QVERIFY(list->isRowSelected(1));
  QVERIFY(!report->isHidden());
  QVERIFY(report->headline().endsWith("calligra_direct_data__cd_zeroed.odg"));

  // A control click on a selected row takes it out of the selection, which leaves none. Preview
  // state 3 is that of a repaired list with no row selected.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row1.center());
  QVERIFY(!list->isRowSelected(1));
  QVERIFY(report->isHidden());
  QCOMPARE(preview->state(), 3);

  list->setRowSelected(0, true);
  QVERIFY(!report->isHidden());
  QVERIFY(report->headline().endsWith("oodoc_template__cd_truncated.odg"));
  list->clearSelection();
  QVERIFY(report->isHidden());

  // A repair starts with nothing shown, whatever was selected.
  list->setRowSelected(1, true);
  // The two checks come before the wait on purpose: selection and report must be gone when
  // RepairFiles returns, not just when the run ends.
  view_->RepairFiles();
  QVERIFY(report->isHidden());
  QVERIFY(list->selectedRows().isEmpty());
  QVERIFY(test::WaitForRuns(view_));
  QCOMPARE(preview->state(), 3);
}

// Rebuilt drawing is offered only beside the report of the file shown: a run
// takes it away with the report, and no file is rendered behind the user's back.
void ViewControlsTest::rebuiltDrawingGoesWithTheShownFile() {
  QTemporaryDir bin;
  // A program named soffice that does nothing but fail. Put first in PATH, it is what a lookup
  // through PATH finds, whether or not the real one is installed.
  test::WriteFile(bin.filePath("soffice"), "#!/bin/sh\nexit 1\n");
  // A PATH lookup passes over files without the execute permission.
  QFile(bin.filePath("soffice")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The environment belongs to the whole process, so the old value is kept for the last line to
  // put back.
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
  const QString corpus = QStringLiteral(TESSARY_CORPUS_DIR "/damaged/");
  view_->AddChosenFiles({corpus + "oodoc_template__cd_truncated.odg", corpus + "calligra_direct_data__cd_zeroed.odg"});
  view_->RepairFiles();
  QVERIFY(test::WaitForRuns(view_));
  auto* list = test::Find<CQuentaListCtrl>(view_, ids::kFileList);
  auto* rebuilt = view_->findChild<QPushButton*>("rebuiltPreviewButton");
  list->setRowSelected(0, true);
  QVERIFY(!rebuilt->isHidden());
  view_->RepairFiles();
  QVERIFY(rebuilt->isHidden());
  QVERIFY(test::WaitForRuns(view_));
  // The end of a run does not bring the button back; that takes a new selection, as the last check
  // shows.
  QVERIFY(rebuilt->isHidden());
  QCOMPARE(rebuilt->text(), QString("Rebuilt drawing"));
  list->setRowSelected(1, true);
  QVERIFY(!rebuilt->isHidden());
  qputenv("PATH", path);
}

void ViewControlsTest::previewLookupWithoutWorkArea() {
  auto* preview = test::Find<CPictureBox>(view_, ids::kPreviewPane);
  view_->AddChosenFiles({"/d/a.odg"});
  // Row -1 stands for no selection: a file is listed but none is shown, which is state 1.
  view_->OnFileListSelect(-1);
  QCOMPARE(preview->state(), 1);
  view_->OnFileListSelect(0);
  // Row 0 is asked for before a work area was made, which gives 5. Once the root folder exists,
  // the same call gives 4.
  QCOMPARE(preview->state(), 5);
  QVERIFY(CreateWorkAreaRoot());
  view_->OnFileListSelect(0);
  QCOMPARE(preview->state(), 4);  // the root exists, the row's folder does not
}

void ViewControlsTest::leftoverWorkAreaIsWipedAtStart() {
  // The wipe under test happens while a window is built, so the one from init has to go first.
  frame_.reset();
  QVERIFY(CreateWorkAreaRoot());
  const QString root = QString::fromStdString(WorkAreaRoot());
  // Puts a file inside a subfolder, so the root is not empty and the wipe has to remove its
  // contents too.
  test::WriteFile(root + "/old.odg0/content.xml", "<x/>");
  frame_ = test::MakeFrame();
  QVERIFY(!QFileInfo::exists(root));
  QCOMPARE(test::Find<CPictureBox>(frame_->MainView(), ids::kPreviewPane)->state(), 6);
}

void ViewControlsTest::backgroundShowsBodyColourAndArtwork() {
  // grab draws the view and its children into a picture of its own, so other windows on the screen
  // cannot get into it. The positions below are widget coordinates, which match the picture's
  // pixels at a device pixel ratio of 1.
  const QImage shot = view_->grab().toImage();
  const int cx = view_->width();
  const int cy = view_->height();
  // y 75 lies just above the button row, which starts at 80.
  QCOMPARE(shot.pixelColor(cx / 2, 75), kBodyColour);
  QCOMPARE(shot.pixelColor(cx - 5, cy / 2 + 10), kBodyColour);  // right of the Extract Media box row
  QVERIFY(shot.pixelColor(cx / 2, 30) != kBodyColour);          // header artwork
  QVERIFY(shot.pixelColor(cx / 2, cy - 20) != kBodyColour);     // footer band
}

// The class with Q_OBJECT is defined in a source file, so its moc output is included below, after
// the class is known.
QTEST_MAIN(ViewControlsTest)
#include "test_view_controls.moc"
