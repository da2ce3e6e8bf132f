// SPDX-License-Identifier: GPL-2.0-or-later
// Run under Xvfb with the xcb platform: the layout checks need real fonts
// and a real window at the sizes users have.
#include <QAbstractButton>
#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>

#include "app/control_ids.h"
#include "app/salvage_report_pane.h"
#include "app_test_support.h"
#include "controls/quenta_list_ctrl.h"

using namespace tessary;

namespace {

const QString kDrawing = QStringLiteral(TESSARY_CORPUS_DIR "/damaged/oodoc_template__cd_truncated.odg");

// Widgets without an object name are reported by class name, so a failed overlap check still says
// what met.
QString Named(const QWidget* widget) {
  return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

// Pairs of visible sibling widgets whose rectangles meet.
QStringList Overlaps(const QWidget* parent) {
  QList<QWidget*> shown;
  // Geometry is relative to the parent, so only siblings can be compared; a nested widget would
  // also lie within its own parent and look like an overlap. Hidden and empty widgets take no
  // room.
  for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isVisible() && !child->geometry().isEmpty()) shown.append(child);
  QStringList pairs;
  // j starts after i, so a pair is reported once and no widget is compared with itself. Rectangles
  // that merely stand side by side do not intersect.
  for (qsizetype i = 0; i < shown.size(); ++i)
    for (qsizetype j = i + 1; j < shown.size(); ++j)
      if (shown[i]->geometry().intersects(shown[j]->geometry())) pairs.append(Named(shown[i]) + " & " + Named(shown[j]));
  return pairs;
}

// Rows of the table wholly on the screen: inside the table's own viewport
// and inside the part of the report the pane shows.
int RowsInSight(const CSalvageReportPane* pane) {
  const QTreeWidget* table = pane->memberTable();
  // The pane, the table and the rows each have their own coordinates. All of them are mapped to
  // the screen, where they can be compared.
  const QRect shown(pane->viewport()->mapToGlobal(QPoint(0, 0)), pane->viewport()->size());
  const QRect tableArea(table->viewport()->mapToGlobal(QPoint(0, 0)), table->viewport()->size());
  int rows = 0;
  for (int i = 0; i < table->topLevelItemCount(); ++i) {
    const QRect row = table->visualItemRect(table->topLevelItem(i)).translated(table->viewport()->mapToGlobal(QPoint(0, 0)));
    // Adds 1 or 0. contains asks for the whole rectangle, so a row cut off at an edge does not
    // count.
    rows += shown.contains(row) && tableArea.contains(row);
  }
  return rows;
}

}  // namespace

// Each test repairs a drawing and selects its row in a large window, then shrinks the window and
// measures what the open report leaves room for.
class WindowFitTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void nothingOverlapsWithTheReportShown_data();
  void nothingOverlapsWithTheReportShown();
  void reportTableShowsFiveRowsAt1024x768();

 private:
  void RepairAndSelect();

  std::unique_ptr<test::PrivateTemp> temp_;
  std::unique_ptr<test::MessageRecorder> messages_;
  std::unique_ptr<CMainFrame> frame_;
  CMendryView* view_ = nullptr;
};

void WindowFitTest::init() {
  // On another platform this fails and returns before a window is built, and Qt Test does not run
  // the test function after a failed init.
  QVERIFY2(QGuiApplication::platformName() == "xcb", "run under Xvfb with QT_QPA_PLATFORM=xcb");
  temp_ = std::make_unique<test::PrivateTemp>();
  messages_ = std::make_unique<test::MessageRecorder>();
  frame_ = test::MakeFrame(1600, 1000);
  view_ = frame_->MainView();
}

void WindowFitTest::cleanup() {
  frame_.reset();
  messages_.reset();
  temp_.reset();
}

// The row is selected after the run has ended, because the start of a repair clears the selection
// and hides the report.
void WindowFitTest::RepairAndSelect() {
  view_->AddChosenFiles({kDrawing});
  view_->RepairFiles();
  QVERIFY(test::WaitForRuns(view_));
  test::Find<CQuentaListCtrl>(view_, ids::kFileList)->setRowSelected(0, true);
  QVERIFY(!view_->ReportPane()->isHidden());
}

void WindowFitTest::nothingOverlapsWithTheReportShown_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("800x600") << QSize(800, 600);
  QTest::newRow("smallest") << QSize(650, 450);
}

void WindowFitTest::nothingOverlapsWithTheReportShown() {
  QFETCH(QSize, size);
  RepairAndSelect();
  frame_->resize(size);
  // The window system may carry out a resize later, so the size is polled until it arrives. The
  // wait after it lets the layouts settle.
  QTRY_COMPARE(frame_->size(), size);
  QTest::qWait(100);
  QCOMPARE(Overlaps(view_), QStringList());
  // The report's contents sit inside a scroll area and are not direct children of the view, so the
  // first check does not reach them.
  QCOMPARE(Overlaps(view_->ReportPane()->widget()), QStringList());
  for (QAbstractButton* button : view_->findChildren<QAbstractButton*>())
    if (button->isVisible()) QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->text()));
}

void WindowFitTest::reportTableShowsFiveRowsAt1024x768() {
  RepairAndSelect();
  // With fewer rows in the table, the count below could not be reached at any window size.
  QVERIFY(view_->ReportPane()->memberTable()->topLevelItemCount() >= CSalvageReportPane::kTableRowsShown);
  frame_->resize(1024, 768);
  QTRY_COMPARE(frame_->size(), QSize(1024, 768));
  QTest::qWait(100);
  QVERIFY2(RowsInSight(view_->ReportPane()) >= CSalvageReportPane::kTableRowsShown,
           qPrintable(QString::number(RowsInSight(view_->ReportPane()))));
}

QTEST_MAIN(WindowFitTest)
#include "test_window_fit.moc"
