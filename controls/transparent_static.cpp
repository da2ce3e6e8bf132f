// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/transparent_static.h"

#include <QFontMetrics>
#include <QPainter>

namespace tessary {
namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;

}  // namespace

CQuentaTransparentStatic::CQuentaTransparentStatic(QWidget* parent)
    : CQuentaTransparentStatic(QString(), parent) {}

CQuentaTransparentStatic::CQuentaTransparentStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
  // Without a background of its own, Qt repaints the parent under the label
  // before every paint, so a shorter new text leaves nothing of the old one.
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setTextFormat(Qt::PlainText);
}

QSize CQuentaTransparentStatic::sizeHint() const {
  return fontMetrics().size(Qt::TextShowMnemonic, text());
}

QSize CQuentaTransparentStatic::minimumSizeHint() const { return sizeHint(); }

void CQuentaTransparentStatic::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(Qt::black);
  painter.drawText(rect(), kTextFlags, text());
}

}  // namespace tessary
