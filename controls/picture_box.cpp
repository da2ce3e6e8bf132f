// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/picture_box.h"

#include <QFileInfo>
#include <QPainter>

#include "controls/picture_decoder.h"

namespace tessary {

// Shows either a picture stretched over the widget or a text chosen by a state number.
// setPicture() decides which by setting hasPicture_, and paintEvent() reads it; the overlay bands
// are painted only in the picture case.
CPictureBox::CPictureBox(QWidget* parent) : QWidget(parent) {}

QString CPictureBox::stateText(int state) {
  switch (state) {
    case 0: return QStringLiteral("No .odg file(s) is available\n in the list");
    case 1: return QStringLiteral("Select .odg file(s)\n to repair");
    case 2: return QStringLiteral("Please wait while .odg file(s)\n are repairing....");
    case 3: return QStringLiteral("Select .odg file(s)\n to see preview");
    case 4: return QStringLiteral("No image is present \n in the selected .odg file(s)");
    case 5: return QStringLiteral("Selected .odg file(s)\n is not repaired....");
    // An unknown state gives an empty text, and paintEvent() then leaves just the background.
    default: return QString();
  }
}

QString CPictureBox::text() const { return stateText(state_); }

void CPictureBox::setPicture(const QString& path, int state) {
  // Everything is reset before the path is checked, so a missing file cannot leave the previous
  // picture behind.
  image_ = QImage();
  hasPicture_ = false;
  state_ = state;
  // exists() is also true for a folder: it then decodes to nothing, like a damaged file.
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  // Set before decoding and kept if that fails: the widget then shows the background and overlay,
  // not the state text.
  hasPicture_ = true;
  image_ = decodePictureFile(path);
}

void CPictureBox::setPreview(const QString& path, int state) {
  setPicture(path, state);
  // setPicture() does not request a repaint itself.
  update();
}

void CPictureBox::setOverlay(const QString& caption, const QString& notice) {
  caption_ = caption;
  notice_ = notice;
  update();
}

void CPictureBox::paintOverlay(QPainter& painter) {
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
  if (!caption_.isEmpty()) {
    // Measured with the same flags and 4-pixel side margins as the drawing below, so the wrapping
    // agrees. Text 26 pixels high gives a band of 32 along the bottom edge.
    const int h = painter.boundingRect(rect().adjusted(4, 0, -4, 0), flags, caption_).height() + 6;
    const QRect band(0, height() - h, width(), h);
    painter.fillRect(band, QColor(0x21, 0x50, 0x5a, 215));
    painter.setPen(QColor(0xff, 0xf6, 0xda));
    painter.drawText(band.adjusted(4, 0, -4, 0), flags, caption_);
  }
  if (!notice_.isEmpty()) {
    const int h = painter.boundingRect(rect().adjusted(4, 0, -4, 0), flags, notice_).height() + 8;
    const QRect band(0, 0, width(), h);
    painter.fillRect(band, QColor(0xe8, 0xa9, 0x3a, 235));
    painter.setPen(QColor(0x2b, 0x20, 0x10));
    painter.drawText(band.adjusted(4, 0, -4, 0), flags, notice_);
  }
}

void CPictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  if (hasPicture_) {
    if (!image_.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      // The image fills the whole widget, so its proportions are not kept.
      painter.drawImage(rect(), image_);
    }
    paintOverlay(painter);
    return;
  }
  const QString stateLines = text();
  if (stateLines.isEmpty()) return;
  painter.setPen(palette().color(QPalette::ButtonText));
  // Clamped so that a widget smaller than the margins gives an empty area, not a negative one.
  const QRect area(kTextLeft, kTextTop, qMax(0, width() - kTextLeft), qMax(0, height() - kTextTop));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, stateLines);
}

}  // namespace tessary
