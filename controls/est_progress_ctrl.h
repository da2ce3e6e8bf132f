// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CEstProgressCtrl: a progress bar that paints itself and writes over the bar
// how far the work has come and the time of day it is expected to finish
// ("37.50% complete. Estimated completion: 14:03:27"). The estimate is a
// straight-line extrapolation from the first paint that saw a position above
// zero, recomputed at every paint; only setRange() clears it (setValue()
// never does). Callers set the range to (0, count) and the value to 0 before
// each batch. The clock can be replaced for tests.

#include <QDateTime>
#include <QProgressBar>
#include <QString>
#include <functional>
#include <optional>

namespace tessary {

class CEstProgressCtrl : public QProgressBar {
  Q_OBJECT

 public:
  using Clock = std::function<QDateTime()>;

  explicit CEstProgressCtrl(QWidget* parent = nullptr);

  // Empty while there is no estimate or no progress; otherwise
  // "%.2f%% complete. Estimated completion: <time of day>".
  virtual QString progressText() const;

  double fraction() const { return fraction_; }
  std::optional<QDateTime> startTime() const { return startTime_; }
  std::optional<QDateTime> estimatedCompletion() const { return estimatedCompletion_; }

  // The wall clock in local time, whole seconds; tests replace it.
  void setClock(Clock clock);

  // The locale's time-of-day format with seconds and without the zone.
  static QString timeOfDayFormat(const QLocale& locale);

 public slots:
  // Clears the estimate, sets the range and repaints. Hides
  // QProgressBar::setRange.
  void setRange(int minimum, int maximum);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateEstimate();
  QImage renderBar() const;

  Clock clock_;
  double fraction_ = 0.0;
  std::optional<QDateTime> startTime_;
  std::optional<QDateTime> estimatedCompletion_;
};

}  // namespace tessary
