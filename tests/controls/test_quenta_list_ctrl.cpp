// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include "controls/quenta_list_ctrl.h"

using tessary::CQuentaListCtrl;

namespace {

// The size matches the 20 x 20 that iconColour asks for, so no scaling blurs the colour it
// samples.
QPixmap solid(const QColor& colour) {
  QPixmap pixmap(20, 20);
  pixmap.fill(colour);
  return pixmap;
}

// Gives an invalid QColor for a row without an icon, which equals QColor() in comparisons. The row
// must exist, because topLevelItem returns null out of range.
QColor iconColour(const CQuentaListCtrl& list, int row) {
  const QIcon icon = list.topLevelItem(row)->icon(0);
  if (icon.isNull()) return {};
  return icon.pixmap(20, 20).toImage().pixelColor(10, 10);
}

// The x is fixed near the left edge so that the point stays visible even where the column is wider
// than the viewport. The y comes from the layout.
QPoint rowCentre(const CQuentaListCtrl& list, int row) {
  return QPoint(60, list.visualItemRect(list.topLevelItem(row)).center().y());
}

// Sends one event only, where QTest::keyClick sends a press and a release. That lets a test check
// each half separately and mark either as an auto-repeat.
void sendKey(QWidget* widget, QEvent::Type type, int key, bool autoRepeat = false) {
  QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

// The tests feed the list real or synthetic events and read the outcome from its accessors, signal
// spies or grabbed pixels. Those that need layout, focus or mouse positions use makeList; the
// others work on a list that is never shown.
class TestQuentaListCtrl : public QObject {
  Q_OBJECT

 private:
  // Returns null if the window is not exposed in time. QVERIFY cannot be used here, as it returns
  // without a value, so each caller checks the pointer before using it.
  std::unique_ptr<CQuentaListCtrl> makeList(int rows) {
    auto list = std::make_unique<CQuentaListCtrl>();
    list->resize(400, 300);
    for (int row = 0; row < rows; ++row) list->addRow(QStringLiteral("/data/plans/file%1.odg").arg(row));
    list->show();
    if (!QTest::qWaitForWindowExposed(list.get())) return nullptr;
    return list;
  }

 private slots:
  // Tabbing into the list makes row 0 current without selecting it; it must
  // not look selected, since Remove goes by the selection.
  void currentRowLooksSelectedOnlyWhenItIs() {
    auto list = makeList(2);
    QVERIFY(list);
    list->activateWindow();
    // A widget gets keyboard focus only in the active window, so hasFocus below would fail without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(list.get()));
    const QRect row0 = list->visualItemRect(list->topLevelItem(0));
    const QImage unfocused = list->viewport()->grab(row0).toImage();
    list->setFocus(Qt::TabFocusReason);
    QVERIFY(list->hasFocus());
    QCOMPARE(list->currentIndex().row(), 0);
    QVERIFY(list->selectedRows().isEmpty());
    // Equal pixels mean that being current adds no visible mark. Selecting the row afterwards must
    // change them, which proves the comparison can see a highlight.
    QCOMPARE(list->viewport()->grab(row0).toImage(), unfocused);
    list->setRowSelected(0, true);
    QVERIFY(list->viewport()->grab(row0).toImage() != unfocused);
  }

  void rowsKeepTextImageAndData() {
    CQuentaListCtrl list;
    // Position gives the image number: 0 red, 1 green, 2 blue. The colours checked below thus tie
    // failed to red, repaired to green and not repaired, the default of addRow, to blue.
    list.setRowImages({solid(Qt::red), solid(Qt::green), solid(Qt::blue)});
    QCOMPARE(list.addRow(QStringLiteral("/a.odg")), 0);
    QCOMPARE(list.addRow(QStringLiteral("/b.odg")), 1);
    // Inserting at 1 pushes "/b.odg" from row 1 to row 2, and the existing rows must keep their
    // contents.
    QCOMPARE(list.insertRow(1, QStringLiteral("/between.odg"), CQuentaListCtrl::kImageFailed, 0), 1);
    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(list.rowText(2), QStringLiteral("/b.odg"));
    QCOMPARE(list.rowImage(0), CQuentaListCtrl::kImageNotRepaired);
    QCOMPARE(iconColour(list, 0), QColor(Qt::blue));
    QCOMPARE(iconColour(list, 1), QColor(Qt::red));

    list.setRowImage(2, CQuentaListCtrl::kImageRepaired);
    list.setRowData(2, 1);
    QCOMPARE(list.rowImage(2), CQuentaListCtrl::kImageRepaired);
    QCOMPARE(list.rowData(2), 1);
    QCOMPARE(list.rowData(0), 0);
    QCOMPARE(iconColour(list, 2), QColor(Qt::green));

    // The rows below move up with their data: "/b.odg" goes from row 2 to row 1 and still carries
    // 1.
    list.removeRow(0);
    QCOMPARE(list.rowText(0), QStringLiteral("/between.odg"));
    QCOMPARE(list.rowData(1), 1);
    // With two rows left, 7 is out of range; the accessors answer -1 and an empty string.
    QCOMPARE(list.rowImage(7), -1);
    QCOMPARE(list.rowText(7), QString());
  }

  void imagesSetLaterReachExistingRows() {
    CQuentaListCtrl list;
    list.addRow(QStringLiteral("/a.odg"), CQuentaListCtrl::kImageRepaired);
    // The row remembers its image number while the list has no pictures, so the icon can appear as
    // soon as they are set.
    QCOMPARE(iconColour(list, 0), QColor());
    QPixmap strip(60, 20);
    strip.fill(Qt::black);
    QPainter painter(&strip);
    painter.fillRect(0, 0, 20, 20, Qt::red);
    painter.fillRect(20, 0, 20, 20, Qt::green);
    // Image 1 begins at x = 20, so this spot is its pixel (5, 5), which must come out transparent
    // below, while (10, 10) stays opaque.
    painter.fillRect(25, 5, 2, 2, Qt::black);  // mask colour inside image 1
    painter.fillRect(40, 0, 20, 20, Qt::blue);
    // Painting must end before the pixmap is handed over, since a pixmap should not be copied or
    // used while a painter is active on it.
    painter.end();
    list.setRowImageStrip(strip);
    QCOMPARE(list.rowImages().size(), 3);
    QCOMPARE(iconColour(list, 0), QColor(Qt::green));
    const QImage masked = list.rowImages()[1].toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(masked.pixel(5, 5)), 0);
    QCOMPARE(qAlpha(masked.pixel(10, 10)), 255);
  }

  void selectionMarkFollowsRows() {
    CQuentaListCtrl list;
    for (int row = 0; row < 4; ++row) list.addRow(QString::number(row));
    // The mark starts on the last of four rows. Removing row 0 moves it to 2, removing row 2
    // itself clears it to -1, and 9 is beyond the two rows left, so it still reads -1.
    list.setSelectionMark(3);
    list.removeRow(0);
    QCOMPARE(list.selectionMark(), 2);
    list.removeRow(2);
    QCOMPARE(list.selectionMark(), -1);
    list.setSelectionMark(9);
    QCOMPARE(list.selectionMark(), -1);
  }

  void clickOnRowSelectsThenReports() {
    auto list = makeList(3);
    QVERIFY(list);
    // Holds the selection state at the moment of the signal. Checking after the click could not
    // tell whether the row was selected before or after the report.
    QList<bool> selectedWhenReported;
    connect(list.get(), &CQuentaListCtrl::fileListSelect, this,
            [&](int row) { selectedWhenReported.append(list->isRowSelected(row)); });
    QSignalSpy spy(list.get(), &CQuentaListCtrl::fileListSelect);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(*list, 1));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(selectedWhenReported, QList<bool>{true});
    QCOMPARE(list->selectionMark(), 1);
  }

  // Covers two clicks that must stay silent: a left click in the empty area under two rows and a
  // right click on a row.
  void clickBelowRowsReportsNothing() {
    auto list = makeList(2);
    QVERIFY(list);
    QSignalSpy spy(list.get(), &CQuentaListCtrl::fileListSelect);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(50, list->viewport()->height() - 5));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rowCentre(*list, 0));
    QCOMPARE(spy.size(), 0);
  }

  void keyWithoutMarkReportsNothing_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("empty list") << 0;
    QTest::newRow("rows, no mark") << 3;
  }
  void keyWithoutMarkReportsNothing() {
    QFETCH(int, rows);
    auto list = makeList(rows);
    QVERIFY(list);
    list->setFocus();
    QSignalSpy spy(list.get(), &CQuentaListCtrl::fileListSelect);
    // Each keyClick is a press and a release, so four events pass without a report.
    QTest::keyClick(list.get(), Qt::Key_Delete);
    QTest::keyClick(list.get(), Qt::Key_A);
    QCOMPARE(spy.size(), 0);
  }

  // The mark starts on row 1, so Down must report 2 and Up 0, while keys that do not navigate
  // report 1.
  void keysReportTheMarkOnPressAndRelease_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("reportedRow");
    QTest::newRow("down moves the mark") << int(Qt::Key_Down) << 2;
    QTest::newRow("up moves the mark") << int(Qt::Key_Up) << 0;
    QTest::newRow("delete keeps it") << int(Qt::Key_Delete) << 1;
    QTest::newRow("tab keeps it") << int(Qt::Key_Tab) << 1;
  }
  void keysReportTheMarkOnPressAndRelease() {
    QFETCH(int, key);
    QFETCH(int, reportedRow);
    auto list = makeList(3);
    QVERIFY(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(*list, 1));
    // Created after the click, so the report of the click itself is not counted.
    QSignalSpy spy(list.get(), &CQuentaListCtrl::fileListSelect);
    sendKey(list.get(), QEvent::KeyPress, key);
    sendKey(list.get(), QEvent::KeyRelease, key);
    QCOMPARE(spy.size(), 2);
    // The press must already carry the new row: the list has to move the mark before it reports,
    // not after.
    QCOMPARE(spy.at(0).at(0).toInt(), reportedRow);
    QCOMPARE(spy.at(1).at(0).toInt(), reportedRow);
  }

  // Some platforms deliver a held key as pairs of release and press flagged as repeats. The first
  // press reports 1, the repeated release nothing, the repeated press 2 and the final release 2
  // again: three reports.
  void autoRepeatReportsOncePerRepeat() {
    auto list = makeList(5);
    QVERIFY(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(*list, 0));
    QSignalSpy spy(list.get(), &CQuentaListCtrl::fileListSelect);
    sendKey(list.get(), QEvent::KeyPress, Qt::Key_Down);
    sendKey(list.get(), QEvent::KeyRelease, Qt::Key_Down, true);
    sendKey(list.get(), QEvent::KeyPress, Qt::Key_Down, true);
    sendKey(list.get(), QEvent::KeyRelease, Qt::Key_Down);
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(1).at(0).toInt(), 2);
    QCOMPARE(spy.at(2).at(0).toInt(), 2);
  }

  void hoverAndTooltipCarryTheWholePath() {
    auto list = makeList(2);
    QVERIFY(list);
    // Over 300 characters, so a list that passed on shortened cell text would fail the
    // comparisons.
    const QString longPath = QStringLiteral("/data/") + QString(300, u'x') + QStringLiteral("/plan.odg");
    list->setRowText(1, longPath);
    QSignalSpy spy(list.get(), &CQuentaListCtrl::hoverText);

    auto moveTo = [&](const QPoint& pos) {
      QMouseEvent move(QEvent::MouseMove, pos, list->viewport()->mapToGlobal(pos), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(list->viewport(), &move);
    };
    moveTo(rowCentre(*list, 1));
    moveTo(QPoint(50, list->viewport()->height() - 5));  // below the rows: the text stays
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), longPath);

    const QPoint pos = rowCentre(*list, 1);
    // Sending the help event directly avoids waiting for the hover delay; the text is then polled,
    // as the tooltip may take a moment to appear.
    QHelpEvent help(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), longPath);
  }

  void emptyCellWritesNoHoverText() {
    auto list = makeList(1);
    QVERIFY(list);
    list->setRowText(0, QString());
    QSignalSpy spy(list.get(), &CQuentaListCtrl::hoverText);
    const QPoint pos = rowCentre(*list, 0);
    QMouseEvent move(QEvent::MouseMove, pos, list->viewport()->mapToGlobal(pos), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QCOMPARE(spy.size(), 0);
  }

  // In a list wider than the column, a click far right still hits the row and
  // the highlight runs to the edge; a narrower list keeps the whole column.
  void columnFillsAWideList() {
    auto list = makeList(3);
    QVERIFY(list);
    list->resize(1400, 300);
    // Lets the event loop deliver the resize before the column is measured.
    QTest::qWait(10);
    QVERIFY(list->columnWidth(0) >= list->viewport()->width());
    const int y = rowCentre(*list, 1).y();
    // Ten pixels from the right edge, a point that misses the row if the column has not been
    // widened.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(list->viewport()->width() - 10, y));
    QCOMPARE(list->selectedRows(), QList<int>{1});
    list->resize(400, 300);
    QTest::qWait(10);
    QCOMPARE(list->columnWidth(0), CQuentaListCtrl::kColumnWidth);
  }

  // Focus shows on the list itself, also while no row is selected.
  void focusIsVisibleWithoutASelection() {
    auto list = makeList(3);
    QVERIFY(list);
    list->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(list.get()));
    // Read once the window is active, because a visible widget in an inactive window returns its
    // palette with the inactive colours current.
    const QColor highlight = list->palette().color(QPalette::Highlight);
    // Close to the bottom edge, far below three rows, so a row highlight cannot be mistaken for
    // the focus mark.
    const QPoint edge(list->viewport()->width() / 2, list->viewport()->height() - 2);
    list->clearFocus();
    QVERIFY(list->viewport()->grab().toImage().pixelColor(edge) != highlight);
    list->setFocus();
    QVERIFY(list->hasFocus());
    QCOMPARE(list->viewport()->grab().toImage().pixelColor(edge), highlight);
  }

  // The background picture stays where it is: scrolling repaints the whole
  // list rather than moving what was painted, picture and all.
  void scrollingRepaintsTheWholeList() {
    auto list = makeList(60);
    QVERIFY(list);
    QRegion painted;
    struct Watch : QObject {
      QRegion* region;
      explicit Watch(QRegion* r) : region(r) {}
      // Returning false lets the paint go on, so the filter only records. The region it points to
      // is declared before it and therefore outlives it.
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) *region += static_cast<QPaintEvent*>(event)->region();
        return false;
      }
    } watch(&painted);
    list->viewport()->installEventFilter(&watch);
    QTest::qWait(20);
    // Drops the paints caused by showing the window, so only those after the scroll are counted.
    painted = QRegion();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 3);
    QTRY_VERIFY(!painted.isEmpty());
    QTest::qWait(20);
    QCOMPARE(painted.boundingRect(), list->viewport()->rect());
    // The bounding box alone would also match scattered strips; equal regions rule out gaps. A
    // list that moved its old pixels would repaint just the part newly scrolled in.
    QCOMPARE(painted, QRegion(list->viewport()->rect()));
  }
};

QTEST_MAIN(TestQuentaListCtrl)
#include "test_quenta_list_ctrl.moc"
