// SPDX-License-Identifier: GPL-2.0-or-later
#include <QCheckBox>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "app/control_ids.h"
#include "app/view_layout.h"
#include "app_test_support.h"
#include "controls/est_progress_ctrl.h"

using namespace tessary;

namespace {

// Turns the layout into a map from short names to rectangles, so that a data row can name a
// control by string. The four progress rectangles are optional and get a key only when they hold a
// value; an absent key therefore means that the row is hidden.
QMap<QString, QRect> Named(const ViewLayout& l) {
  QMap<QString, QRect> m{{"select", l.selectButton},         {"remove", l.removeButton},
                         {"repair", l.repairButton},         {"previewLabel", l.previewLabel},
                         {"fileList", l.fileList},           {"previewPane", l.previewPane},
                         {"location", l.locationLabel},      {"destination", l.destinationField},
                         {"browse", l.browseButton},         {"save", l.saveButton},
                         {"extract", l.extractMedia},        {"stop", l.stopButton},
                         {"exit", l.exitButton},             {"instruction", l.instructionPane},
                         {"log", l.logPane}};
  if (l.fileProgressLabel) m["fileLabel"] = *l.fileProgressLabel;
  if (l.fileProgressBar) m["fileBar"] = *l.fileProgressBar;
  if (l.totalProgressLabel) m["totalLabel"] = *l.totalProgressLabel;
  if (l.totalProgressBar) m["totalBar"] = *l.totalProgressBar;
  return m;
}

}  // namespace

// table and progressRowsAbsentWhileHidden call ComputeViewLayout directly and need no window. The
// other tests build a frame and compare real widget geometry with the computed layout or with
// fixed distances from the bottom edge. There is no init, so each of those makes its own temporary
// area and frame.
class ViewLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void table_data();
  void table();
  void progressRowsAbsentWhileHidden();
  void widgetsFollowTheTableAtTwoSizes();
  void hidingTheFileRowMovesTheTotalRowUp();
  void buttonsHoldTheirCaptions();
};

// The expected rectangles are written out as x, y, width and height and not computed, so a change
// in the layout arithmetic shows up as a failed row.
void ViewLayoutTest::table_data() {
  QTest::addColumn<int>("cx");
  QTest::addColumn<int>("cy");
  QTest::addColumn<bool>("fileRow");
  QTest::addColumn<bool>("totalRow");
  QTest::addColumn<QString>("control");
  QTest::addColumn<QRect>("expected");

  // 1000 × 700: h = 350.
  const struct {
    // Must be one of the keys that Named puts into its map.
    const char* control;
    QRect rect;
  } large[] = {
      {"select", {10, 80, 100, 28}},       {"remove", {115, 80, 100, 28}},     {"repair", {220, 80, 100, 28}},
      {"previewLabel", {790, 95, 90, 16}}, {"fileList", {10, 113, 770, 262}},  {"previewPane", {790, 113, 200, 262}},
      {"location", {10, 380, 290, 26}},    {"destination", {305, 382, 415, 22}}, {"browse", {725, 380, 50, 26}},
      {"save", {780, 380, 70, 26}},        {"extract", {855, 380, 135, 26}},   {"stop", {870, 660, 60, 30}},
      {"exit", {935, 660, 55, 30}},        {"instruction", {75, 650, 310, 45}}, {"log", {10, 411, 980, 219}},
  };
  // Both progress rows are off here, so the log has its full height: it ends at 411 + 219 = 630,
  // 70 above the bottom edge at 700.
  for (const auto& row : large)
    QTest::addRow("1000x700 %s", row.control) << 1000 << 700 << false << false << row.control << row.rect;
  // With both rows on, the log ends at 411 + 184 = 595, 105 above the bottom, and gives up 35
  // pixels to the rows.
  QTest::addRow("1000x700 both rows log") << 1000 << 700 << true << true << "log" << QRect(10, 411, 980, 184);
  // The file row starts 5 below the log's end at 595, and the total row follows 23 further down at
  // 623.
  QTest::addRow("1000x700 both rows fileLabel") << 1000 << 700 << true << true << "fileLabel" << QRect(10, 600, 150, 18);
  // The bars stretch with the window: 165 + 825 = 990 leaves a margin of 10 on the right.
  QTest::addRow("1000x700 both rows fileBar") << 1000 << 700 << true << true << "fileBar" << QRect(165, 600, 825, 13);
  QTest::addRow("1000x700 both rows totalLabel") << 1000 << 700 << true << true << "totalLabel" << QRect(10, 623, 150, 18);
  QTest::addRow("1000x700 both rows totalBar") << 1000 << 700 << true << true << "totalBar" << QRect(165, 623, 825, 13);
  // With the total row alone, the log ends at 411 + 199 = 610. The row then starts at 615 and not
  // at the 623 it has below a file row.
  QTest::addRow("1000x700 total row log") << 1000 << 700 << false << true << "log" << QRect(10, 411, 980, 199);
  QTest::addRow("1000x700 total row totalLabel") << 1000 << 700 << false << true << "totalLabel" << QRect(10, 615, 150, 18);
  QTest::addRow("1000x700 total row totalBar") << 1000 << 700 << false << true << "totalBar" << QRect(165, 615, 825, 13);

  // 633 × 371: h = 185 (the half is truncated).
  const struct {
    const char* control;
    QRect rect;
  } small[] = {
      {"previewLabel", {423, 95, 90, 16}}, {"fileList", {10, 113, 403, 97}},   {"previewPane", {423, 113, 200, 97}},
      {"location", {10, 215, 290, 26}},    {"destination", {305, 217, 48, 22}}, {"browse", {358, 215, 50, 26}},
      {"save", {413, 215, 70, 26}},        {"extract", {488, 215, 135, 26}},   {"stop", {503, 331, 60, 30}},
      {"exit", {568, 331, 55, 30}},        {"instruction", {75, 321, 310, 45}}, {"log", {10, 246, 613, 55}},
  };
  // The 367 pixels lost in width (1000 - 633) come off the controls that stretch: the file list
  // goes from 770 to 403 and the destination field from 415 to 48. Browse and Save keep their size
  // and move left by the same 367.
  for (const auto& row : small)
    QTest::addRow("633x371 %s", row.control) << 633 << 371 << false << false << row.control << row.rect;
  // The distance from the bottom is the same as in the large window: 246 + 20 = 266, which is 371
  // - 105.
  QTest::addRow("633x371 both rows log") << 633 << 371 << true << true << "log" << QRect(10, 246, 613, 20);
  QTest::addRow("633x371 both rows totalBar") << 633 << 371 << true << true << "totalBar" << QRect(165, 294, 458, 13);
  QTest::addRow("633x371 total row totalLabel") << 633 << 371 << false << true << "totalLabel" << QRect(10, 286, 150, 18);
}

void ViewLayoutTest::table() {
  QFETCH(int, cx);
  QFETCH(int, cy);
  QFETCH(bool, fileRow);
  QFETCH(bool, totalRow);
  QFETCH(QString, control);
  QFETCH(QRect, expected);
  const auto named = Named(ComputeViewLayout(cx, cy, fileRow, totalRow));
  // value() gives an empty rectangle for an unknown key, so a mistyped name or a hidden row is
  // reported by its name here and not as a puzzling mismatch of rectangles.
  QVERIFY2(named.contains(control), qPrintable(control));
  QCOMPARE(named.value(control), expected);
}

void ViewLayoutTest::progressRowsAbsentWhileHidden() {
  const ViewLayout l = ComputeViewLayout(1000, 700, false, false);
  QVERIFY(!l.fileProgressLabel && !l.fileProgressBar && !l.totalProgressLabel && !l.totalProgressBar);
  // The watermark area is as wide as the file list but 15 pixels higher than its 262.
  QCOMPARE(l.listWatermark, QSize(770, 277));
  const ViewLayout totalOnly = ComputeViewLayout(1000, 700, false, true);
  QVERIFY(!totalOnly.fileProgressLabel && !totalOnly.fileProgressBar);
}

void ViewLayoutTest::widgetsFollowTheTableAtTwoSizes() {
  // Declared before the frame, so that it is destroyed after it.
  test::PrivateTemp temp;
  auto frame = test::MakeFrame();
  CMendryView* view = frame->MainView();
  for (QSize size : {QSize(1100, 760), QSize(650, 450)}) {
    frame->resize(size);
    // Lets the resize reach the view's children before their geometry is read.
    QTest::qWait(20);
    // Uses the view's own size and not the frame's, because the view gets what the frame's other
    // parts, such as the status bar, leave over.
    const ViewLayout l = ComputeViewLayout(view->width(), view->height(), false, false);
    const QRect select = test::Find<QPushButton>(view, ids::kSelectButton)->geometry();
    QCOMPARE(select.topLeft(), l.selectButton.topLeft());
    QCOMPARE(select.height(), l.selectButton.height());
    // Select holds its left edge and may grow to the right when its caption needs more than the
    // planned width.
    QVERIFY(select.width() >= l.selectButton.width());
    QCOMPARE(test::Find<QWidget>(view, ids::kFileList)->geometry(), l.fileList);
    QCOMPARE(test::Find<QWidget>(view, ids::kPreviewPane)->geometry(), l.previewPane);
    // Buttons keep their rows; one may move aside for a wider caption beside
    // it, and the destination field then ends sooner.
    const QRect field = test::Find<QWidget>(view, ids::kDestinationField)->geometry();
    QCOMPARE(field.top(), l.destinationField.top());
    QCOMPARE(field.height(), l.destinationField.height());
    // Both ends of the field may move inward to make room, but neither may pass its planned place.
    QVERIFY(field.left() >= l.destinationField.left() && field.right() <= l.destinationField.right());
    // The labels share one object name, so the one beside the field is recognised by its text.
    for (QLabel* label : view->findChildren<QLabel*>(ids::kLabel))
      if (label->text().startsWith("Please select")) QVERIFY(!field.intersects(label->geometry()));
    // These buttons may grow or move to the left but not past their planned right edge, so a wider
    // caption cannot push them out of the window.
    for (const auto& [id, place] : {std::pair{ids::kBrowseButton, l.browseButton}, std::pair{ids::kSaveButton, l.saveButton},
                                    std::pair{ids::kStopButton, l.stopButton}, std::pair{ids::kExitButton, l.exitButton}}) {
      const QRect button = test::Find<QPushButton>(view, id)->geometry();
      QVERIFY2(button.top() == place.top() && button.height() == place.height() && button.width() >= place.width() &&
                   button.right() <= place.right(),
               id);
    }
    QCOMPARE(test::Find<QCheckBox>(view, ids::kExtractMedia)->geometry(), l.extractMedia);
    const QRect instruction = test::Find<QTextEdit>(view, ids::kInstructionPane)->geometry();
    QCOMPARE(instruction.topLeft(), l.instructionPane.topLeft());
    QCOMPARE(instruction.height(), l.instructionPane.height());
    QVERIFY(instruction.width() >= l.instructionPane.width());
    QCOMPARE(test::Find<QTextEdit>(view, ids::kLogPane)->geometry(), l.logPane);
  }
  // The loop ends with the 650 x 450 size, and the window must not have come out smaller than
  // that.
  QVERIFY(frame->width() >= 650 && frame->height() >= 450);
}

// A caption never touches its button's edges: a button is at least as wide as
// its text and picture need, and the row of buttons moves on rather than
// overlap.
void ViewLayoutTest::buttonsHoldTheirCaptions() {
  test::PrivateTemp temp;
  auto frame = test::MakeFrame(650, 450);
  CMendryView* view = frame->MainView();
  auto* rebuilt = view->findChild<QPushButton*>("rebuiltPreviewButton");
  QVERIFY(rebuilt);
  // This button changes its caption while the program runs. Its minimum width must cover each of
  // the three, so that its place need not change with the text.
  for (const QString& caption : {QString("Rebuilt drawing"), QString("Stored thumbnail"), QString("Rendering...")}) {
    rebuilt->setText(caption);
    QVERIFY2(rebuilt->sizeHint().width() <= rebuilt->minimumWidth(), qPrintable(caption));
  }
  // Geometry of the button checked just before. It starts as a null rectangle, which isValid
  // reports as false, so the first button is compared with nothing. Buttons with a different top
  // stand in another row and are skipped.
  QRect before;
  for (const char* id : {ids::kSelectButton, ids::kRemoveButton, ids::kRepairButton, ids::kSaveButton,
                         ids::kBrowseButton, ids::kExitButton}) {
    auto* button = test::Find<QPushButton>(view, id);
    QVERIFY2(button->sizeHint().width() <= button->width(), id);
    if (before.isValid() && before.top() == button->y()) QVERIFY2(!before.intersects(button->geometry()), id);
    before = button->geometry();
  }
}

// Calls ShowProgressControls without a run and follows the log's lower edge, which lies 105, 90
// and 70 above the view's bottom for two, one and no rows.
void ViewLayoutTest::hidingTheFileRowMovesTheTotalRowUp() {
  test::PrivateTemp temp;
  auto frame = test::MakeFrame(1000, 700);
  CMendryView* view = frame->MainView();
  auto* log = test::Find<QTextEdit>(view, ids::kLogPane);
  auto* total = test::Find<CEstProgressCtrl>(view, ids::kTotalProgress);
  const int cy = view->height();

  view->ShowProgressControls(true, true);
  // QRect::bottom is top + height - 1, so adding 1 gives the first pixel line below the log.
  QCOMPARE(log->geometry().bottom() + 1, cy - 105);
  // 28 is the gap of 5 below the log plus the 23 from the file row to the total row. In a view 700
  // high that is 595 + 28 = 623, as in the table.
  QCOMPARE(total->y(), cy - 105 + 28);
  view->ShowProgressControls(false, true);
  QCOMPARE(log->geometry().bottom() + 1, cy - 90);
  // With the file row gone, the total row moves up to 5 below the log's new end at cy - 90.
  QCOMPARE(total->y(), cy - 85);
  QVERIFY(test::Find<CEstProgressCtrl>(view, ids::kFileProgress)->isHidden());
  view->ShowProgressControls(false, false);
  QCOMPARE(log->geometry().bottom() + 1, cy - 70);
  QVERIFY(total->isHidden());
}

QTEST_MAIN(ViewLayoutTest)
#include "test_view_layout.moc"
