// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/salvage_map_bar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace tessary {

// Maps byte ranges of a file to pixel columns and uses that one mapping, stretchRect(), for both
// painting and hit testing. setStretches() replaces the ranges, the file size and the member names
// together; names are matched to ranges by list index. A tooltip event turns the pointer's x into
// an index with stretchAt() and the index into text with stretchTip().
CSalvageMapBar::CSalvageMapBar(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(16);
  setMouseTracking(true);
}

QColor CSalvageMapBar::kindColour(int kind) {
  switch (kind) {
    case 0: return QColor(0x3c, 0x9a, 0x4e);
    case 1: return QColor(0xe8, 0xa9, 0x3a);
    case 2: return QColor(0xc8, 0x41, 0x2f);
    default: return QColor(0xb9, 0xb4, 0xa6);
  }
}

QString CSalvageMapBar::kindText(int kind) {
  switch (kind) {
    case 0: return QStringLiteral("member recovered whole");
    case 1: return QStringLiteral("member recovered in part");
    case 2: return QStringLiteral("damaged");
    default: return QStringLiteral("not part of any member");
  }
}

void CSalvageMapBar::setStretches(const QList<Stretch>& stretches, qint64 fileSize, const QStringList& members) {
  stretches_ = stretches;
  members_ = members;
  fileSize_ = fileSize;
  update();
}

QRect CSalvageMapBar::stretchRect(const Stretch& s) const {
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  // Avoids dividing by zero. The null rectangle paints nothing and contains no x, so stretchAt()
  // gives -1.
  if (fileSize_ <= 0) return {};
  const double scale = static_cast<double>(inner.width()) / static_cast<double>(fileSize_);
  const int left = inner.left() + static_cast<int>(static_cast<double>(s.from) * scale);
  const int right = inner.left() + static_cast<int>(static_cast<double>(s.to) * scale);
  // With an inner width of 256 and a file of 1024 bytes the scale is 0.25: bytes 400 to 500 start
  // at offset 100 and are 25 wide, while 400 to 402 round to width 0 and get 1.
  return QRect(left, inner.top(), qMax(1, right - left), inner.height());
}

int CSalvageMapBar::stretchAt(int x) const {
  // Going backwards lets the later stretch answer when widening to one pixel makes two overlap.
  for (int i = stretches_.size() - 1; i >= 0; --i) {
    const QRect r = stretchRect(stretches_[i]);
    if (x >= r.left() && x <= r.right()) return i;
  }
  return -1;
}

void CSalvageMapBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Bytes that no stretch covers show as kind 3.
  painter.fillRect(rect(), kindColour(3));
  // Damage last, so a one-pixel damaged stretch is never painted over.
  for (int kind : {3, 0, 1, 2})
    for (const auto& s : stretches_)
      if (s.kind == kind) painter.fillRect(stretchRect(s), kindColour(kind));
  painter.setPen(QColor(0x2b, 0x51, 0x57));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QString CSalvageMapBar::stretchTip(int index) const {
  if (index < 0 || index >= stretches_.size()) return QString();
  const Stretch& s = stretches_[index];
  QString tip = QStringLiteral("bytes %1 to %2: %3").arg(s.from).arg(s.to).arg(kindText(s.kind));
  // value() gives an empty string past the end, so the names may be shorter than the stretches or
  // left out.
  const QString members = members_.value(index);
  if (!members.isEmpty()) tip += QStringLiteral(" (%1)").arg(members);
  return tip;
}

bool CSalvageMapBar::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int i = stretchAt(help->pos().x());
    if (i < 0) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), stretchTip(i), this);
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace tessary
