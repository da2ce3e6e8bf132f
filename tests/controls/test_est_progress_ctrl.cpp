// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QSet>
#include <QtTest>
#include <cmath>

#include "controls/est_progress_ctrl.h"

using tessary::CEstProgressCtrl;

namespace {

// Checks the progress bar by painting it into images and comparing its text, its times and single
// pixels with expected values. A test calls prepare for fixed colours, size and clock, then
// setRange and setValue, and then paintAt, which moves now_ and renders the bar. The bar reads
// now_ through the clock it was given, so the expected estimates are exact. Start time and text
// are examined after a paint, because it is painting that updates them.
const QColor kFace(240, 240, 240);
const QColor kHighlight(0, 120, 215);
const QDateTime kNine(QDate(2024, 3, 1), QTime(9, 0, 0));

class PaintCounter : public QObject {
 public:
  // The count is held by reference, so the caller's variable must outlive this object.
  PaintCounter(QWidget* widget, int& count) : count_(count) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count_;
    // False passes the event on, so the watched widget still paints as usual.
    return false;
  }

 private:
  int& count_;
};

}  // namespace

class TestEstProgressCtrl : public QObject {
  Q_OBJECT

 private:
  QDateTime now_;

  // Must run before any pixel check: the colours replace those of the desktop style, and the 200
  // pixel width makes the arithmetic simple. With a range of 8, each step fills 25 columns.
  void prepare(CEstProgressCtrl& bar) {
    QPalette colours = bar.palette();
    colours.setColor(QPalette::Button, kFace);
    colours.setColor(QPalette::Highlight, kHighlight);
    bar.setPalette(colours);
    bar.resize(200, 20);
    // The lambda reads now_ at each call, so paintAt can move the time without setting a new
    // clock.
    bar.setClock([this] { return now_; });
  }

  // Paints the bar at `at`, as the user-interface thread would.
  QImage paintAt(CEstProgressCtrl& bar, const QDateTime& at) {
    now_ = at;
    // grab renders at once and needs no visible window. The conversion gives opaque pixels that
    // compare equal to the plain QColor constants.
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Looks at the top row only and needs an exact match, so a blended colour does not count as
  // filled.
  static int highlightedColumns(const QImage& image) {
    int columns = 0;
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, 0) == kHighlight) ++columns;
    }
    return columns;
  }

 private slots:
  void timeFormatHasSecondsAndNoZone_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("en_US") << "en_US";
    QTest::newRow("de_DE") << "de_DE";
    QTest::newRow("ja_JP") << "ja_JP";
  }
  void timeFormatHasSecondsAndNoZone() {
    QFETCH(QString, locale);
    const QString format = CEstProgressCtrl::timeOfDayFormat(QLocale(locale));
    QVERIFY2(format.contains(QStringLiteral("ss")), qPrintable(format));
    QVERIFY2(format.contains(QStringLiteral("mm")), qPrintable(format));
    // In a Qt time format the letter t stands for the time zone.
    QVERIFY2(!format.contains(u't'), qPrintable(format));
    // Hour, minute and second all differ, so 05 can come only from the seconds, on a 12-hour clock
    // as well.
    const QString shown = QLocale(locale).toString(QTime(13, 4, 5), format);
    QVERIFY2(shown.contains(QStringLiteral("05")), qPrintable(shown));
  }

  // Without progress there is no rate to extrapolate, so text and estimate stay empty and the bar
  // shows only its face colour.
  void noTextUntilProgress() {
    CEstProgressCtrl bar;
    prepare(bar);
    bar.setRange(0, 8);
    bar.setValue(0);
    const QImage image = paintAt(bar, kNine);
    QCOMPARE(bar.progressText(), QString());
    QVERIFY(!bar.estimatedCompletion());
    QCOMPARE(highlightedColumns(image), 0);
    QCOMPARE(image.pixelColor(100, 10), kFace);
  }

  void estimateExtrapolates_data() {
    QTest::addColumn<int>("firstPos");
    QTest::addColumn<int>("secondPos");
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<QString>("expectedText");
    // The first paint with progress starts the clock: its estimate is that moment.
    QTest::newRow("first step") << 3 << 3 << 0 << "37.50% complete. Estimated completion: 09:00:00";
    // The estimate is the start plus elapsed time times range over position: 30 s * 8 / 4 = 60 s
    // gives 09:01:00. The next row gives 1 s * 8 / 2 = 4 s, and the last 75 s * 8 / 8 = 75 s. The
    // position at the first paint does not enter into it.
    QTest::newRow("half in 30 s") << 1 << 4 << 30 << "50.00% complete. Estimated completion: 09:01:00";
    QTest::newRow("same position later") << 2 << 2 << 1 << "25.00% complete. Estimated completion: 09:00:04";
    QTest::newRow("done") << 1 << 8 << 75 << "100.00% complete. Estimated completion: 09:01:15";
  }
  void estimateExtrapolates() {
    QFETCH(int, firstPos);
    QFETCH(int, secondPos);
    QFETCH(int, secondsLater);
    QFETCH(QString, expectedText);
    CEstProgressCtrl bar;
    prepare(bar);
    bar.setRange(0, 8);
    bar.setValue(firstPos);
    paintAt(bar, kNine);
    QCOMPARE(bar.startTime(), std::optional<QDateTime>(kNine));
    bar.setValue(secondPos);
    const QImage image = paintAt(bar, kNine.addSecs(secondsLater));
    QCOMPARE(bar.progressText(), expectedText);
    // The second paint must not move the start, or the elapsed time would shrink to zero.
    QCOMPARE(bar.startTime(), std::optional<QDateTime>(kNine));
    QCOMPARE(highlightedColumns(image) > 0, true);
    // Checks both sides of the edge: position 4 fills 200 * 4 / 8 = 100 columns, so column 99 is
    // highlighted and column 100 is not.
    QCOMPARE(image.pixelColor(200 * secondPos / 8 - 1, 0), kHighlight);
    // At position 8 the next column would be 200, outside the image.
    if (secondPos < 8) QCOMPARE(image.pixelColor(200 * secondPos / 8, 0), kFace);
  }

  void estimatePastMidnightShowsTimeOnly() {
    CEstProgressCtrl bar;
    prepare(bar);
    bar.setRange(0, 4);
    bar.setValue(1);
    const QDateTime late(QDate(2024, 3, 1), QTime(23, 59, 0));
    paintAt(bar, late);
    bar.setValue(2);
    paintAt(bar, late.addSecs(45));
    // Half the range took 45 s, so the whole takes 90 s from 23:59:00. The value carries the next
    // day's date, while the text shows only the time.
    QCOMPARE(bar.estimatedCompletion(), std::optional<QDateTime>(late.addSecs(90)));
    QCOMPARE(bar.progressText(), QStringLiteral("50.00% complete. Estimated completion: 00:00:30"));
  }

  void setRangeClearsAndSetValueKeeps() {
    CEstProgressCtrl bar;
    prepare(bar);
    bar.setRange(0, 4);
    bar.setValue(1);
    paintAt(bar, kNine);
    bar.setValue(2);
    paintAt(bar, kNine.addSecs(10));
    QCOMPARE(bar.startTime(), std::optional<QDateTime>(kNine));

    bar.setRange(0, 10);
    // Checked before any paint: setRange itself clears the text and the start time.
    QCOMPARE(bar.progressText(), QString());
    QVERIFY(!bar.startTime());
    bar.setValue(0);
    const QImage empty = paintAt(bar, kNine.addSecs(20));
    QCOMPARE(highlightedColumns(empty), 0);
    // A paint at position 0 must not start the clock, or idle time before the first step would
    // count as work.
    QVERIFY(!bar.startTime());

    bar.setValue(5);
    paintAt(bar, kNine.addSecs(30));
    QCOMPARE(bar.startTime(), std::optional<QDateTime>(kNine.addSecs(30)));
  }

  // The Repair command puts a finished bar back to 0 before the run sets the
  // same range again: no text of the last batch may show, and the range
  // still repaints the bar.
  void newBatchAtZeroShowsNoStaleText() {
    CEstProgressCtrl bar;
    prepare(bar);
    // grab works on a hidden widget, but the repaint awaited further down reaches the bar only
    // while it is shown.
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.setRange(0, 4);
    bar.setValue(4);
    paintAt(bar, kNine);
    QVERIFY(!bar.progressText().isEmpty());

    bar.setValue(0);
    const QImage atZero = paintAt(bar, kNine.addSecs(60));
    QCOMPARE(bar.progressText(), QString());
    // Every pixel is compared, as leftover text could be anywhere on the bar.
    for (int y = 0; y < atZero.height(); ++y)
      for (int x = 0; x < atZero.width(); ++x) QCOMPARE(atZero.pixelColor(x, y), kFace);

    // Lets paint events still pending from showing the bar and from setValue arrive before the
    // counter is attached, so they are not counted.
    QTest::qWait(20);
    int paints = 0;
    PaintCounter counter(&bar, paints);
    bar.setRange(0, 4);
    QTRY_VERIFY(paints > 0);
    QVERIFY(!bar.estimatedCompletion());
  }

  void upperBoundZeroMakesNoEstimate() {
    CEstProgressCtrl bar;
    prepare(bar);
    bar.setRange(0, 0);
    bar.setValue(0);
    const QImage image = paintAt(bar, kNine);
    // A value of 0 in a range that ends at 0 has no meaningful share. The fraction is then NaN,
    // and neither an estimate nor a text may be made from it.
    QVERIFY(std::isnan(bar.fraction()));
    QVERIFY(!bar.estimatedCompletion());
    QCOMPARE(bar.progressText(), QString());
    QCOMPARE(highlightedColumns(image), 0);
  }

  // Text is combined by exclusive or: on the filled bar it shows white.
  void textOnFilledBarIsWhite() {
    CEstProgressCtrl bar;
    prepare(bar);
    bar.setRange(0, 2);
    bar.setValue(2);
    const QImage image = paintAt(bar, kNine);
    QVERIFY(!bar.progressText().isEmpty());
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel == QColor(Qt::white)) {
          ++white;
        } else {
          // Only two colours are allowed, so text with smoothed edges would fail here.
          QCOMPARE(pixel, kHighlight);
        }
      }
    }
    // Without this lower limit a bar with no text drawn at all would pass the loop.
    QVERIFY(white > 20);
  }
};

int main(int argc, char** argv) {
  // The estimate is shown in the system locale's time format.
  qputenv("LC_ALL", "C");
  // The application object takes over the locale from the environment, so the variable has to be
  // set before this line. That is why main is written out here and QTEST_MAIN is not used.
  QApplication app(argc, argv);
  TestEstProgressCtrl test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_est_progress_ctrl.moc"
