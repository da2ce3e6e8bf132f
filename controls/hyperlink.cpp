// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/hyperlink.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>

#include "controls/url_opener.h"

namespace tessary {

// A text label that acts as a link: a left click or Space, Return or Enter calls follow(), which
// opens the target and reports the result through followed(). Hover, visited and underline changes
// each set a member and then call applyLook(), which derives colour, font and size from them.
CHyperLink::CHyperLink(QWidget* parent) : CHyperLink(QString(), parent) {}

CHyperLink::CHyperLink(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  applyLook();
}

void CHyperLink::setUrl(const QString& target) {
  target_ = target;
  setToolTip(target);
  setStatusTip(target);
}

void CHyperLink::setUnderline(UnderlineMode mode) {
  underline_ = mode;
  applyLook();
}

void CHyperLink::setVisited(bool visited) {
  visited_ = visited;
  applyLook();
}

// Hover takes precedence over visited.
QColor CHyperLink::textColor() const {
  if (hovered_) return kHoverColor;
  return visited_ ? kVisitedColor : kLinkColor;
}

// QLabel::setText() is not virtual, so a call through a QLabel pointer bypasses this resize.
void CHyperLink::setText(const QString& text) {
  QLabel::setText(text);
  adjustSize();
}

bool CHyperLink::follow() {
  const bool opened = openTarget(target_);
  if (opened) {
    setVisited(true);
  } else {
    QApplication::beep();
    QMessageBox box(QMessageBox::Warning, window()->windowTitle(),
                    QStringLiteral("Unable to open \"%1\".").arg(target_), QMessageBox::Ok, this);
    // Keeps markup characters in the target from being interpreted.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
  // After a failure this is emitted only once the warning has been closed.
  emit followed(target_, opened);
  return opened;
}

void CHyperLink::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  applyLook();
  QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
  hovered_ = false;
  applyLook();
  QLabel::leaveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Releasing outside the label cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) follow();
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    follow();
    return;
  }
  QLabel::keyPressEvent(event);
}

void CHyperLink::applyLook() {
  QPalette look = palette();
  look.setColor(QPalette::WindowText, textColor());
  setPalette(look);
  QFont face = font();
  face.setUnderline(underline_ == UnderlineAlways || (underline_ == UnderlineHover && hovered_));
  setFont(face);
  // The font may have changed, so the size is fitted again.
  adjustSize();
}

}  // namespace tessary
