// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/est_progress_ctrl.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tessary {
namespace {

QDateTime wholeSecondsNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.addMSecs(-now.time().msec());
}

// Drops the zone ("t") from a Qt time format, leaving quoted text alone.
QString withoutZone(const QString& format) {
  QString out;
  bool quoted = false;
  for (QChar c : format) {
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') continue;
    out += c;
  }
  return out.simplified();
}

}  // namespace

CEstProgressCtrl::CEstProgressCtrl(QWidget* parent)
    : QProgressBar(parent), clock_(wholeSecondsNow) {
  setTextVisible(false);
}

void CEstProgressCtrl::setClock(Clock clock) {
  clock_ = clock ? std::move(clock) : Clock(wholeSecondsNow);
}

QString CEstProgressCtrl::timeOfDayFormat(const QLocale& locale) {
  QString format = withoutZone(locale.timeFormat(QLocale::LongFormat));
  if (!format.contains(u's')) {
    const qsizetype minutes = format.indexOf(QStringLiteral("mm"));
    format = minutes < 0 ? QStringLiteral("HH:mm:ss") : format.insert(minutes + 2, QStringLiteral(":ss"));
  }
  return format;
}

void CEstProgressCtrl::setRange(int minimum, int maximum) {
  fraction_ = 0.0;
  startTime_.reset();
  estimatedCompletion_.reset();
  QProgressBar::setRange(minimum, maximum);
  // QProgressBar skips the repaint when the range is unchanged, which would
  // leave the previous batch's text on screen.
  update();
}

QString CEstProgressCtrl::progressText() const {
  // An estimate kept from earlier progress is not shown at position 0.
  if (!estimatedCompletion_ || !(fraction_ > 0.0)) return {};
  const QLocale locale = QLocale::system();
  const QString time = locale.toString(estimatedCompletion_->time(), timeOfDayFormat(locale));
  return QStringLiteral("%1% complete. Estimated completion: %2")
      .arg(fraction_ * 100.0, 0, 'f', 2)
      .arg(time);
}

// Straight-line extrapolation from the first paint that saw progress.
void CEstProgressCtrl::updateEstimate() {
  fraction_ = static_cast<double>(value()) / static_cast<double>(maximum());
  if (!(fraction_ > 0.0)) return;
  const QDateTime now = clock_();
  if (!startTime_) startTime_ = now;
  const double elapsed = static_cast<double>(startTime_->secsTo(now));
  estimatedCompletion_ = startTime_->addSecs(std::llround(elapsed / fraction_));
}

QImage CEstProgressCtrl::renderBar() const {
  const qreal ratio = devicePixelRatioF();
  QImage bar(size() * ratio, QImage::Format_RGB32);
  bar.setDevicePixelRatio(ratio);
  bar.fill(palette().color(QPalette::Button));

  QPainter painter(&bar);
  const QColor highlight = palette().color(QPalette::Highlight);
  const double filledPart = fraction_ > 0.0 ? std::min(fraction_, 1.0) : 0.0;
  painter.fillRect(QRect(0, 0, static_cast<int>(width() * filledPart), height()), highlight);

  const QString text = progressText();
  if (text.isEmpty()) return bar;

  // Text is XORed onto the bar so that it stays readable on both parts.
  QImage textLayer(bar.size(), QImage::Format_RGB32);
  textLayer.setDevicePixelRatio(ratio);
  textLayer.fill(Qt::black);
  {
    QPainter textPainter(&textLayer);
    QFont crisp = font();
    crisp.setStyleStrategy(QFont::NoAntialias);
    textPainter.setFont(crisp);
    textPainter.setPen(QColor::fromRgb(~highlight.rgb() & 0xFFFFFFu));
    textPainter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter | Qt::TextSingleLine, text);
  }
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.drawImage(0, 0, textLayer);
  return bar;
}

void CEstProgressCtrl::paintEvent(QPaintEvent*) {
  updateEstimate();
  QPainter painter(this);
  painter.drawImage(0, 0, renderBar());
}

}  // namespace tessary
