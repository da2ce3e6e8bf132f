// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/splash_screen_ex.h"

#include <QApplication>
#include <QBitmap>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>

namespace tessary {
namespace {

// The shadow is the window system's (the compositor's); without DropShadow
// the window asks for none.
Qt::WindowFlags SplashFlags(int options) {
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
  // The option is inverted here: the window flag is set when DropShadow is missing.
  if (!(options & CSplashScreenEx::DropShadow)) flags |= Qt::NoDropShadowWindowHint;
  return flags;
}

}  // namespace

// Create it with new: closing deletes the object, and the owner deletes it if it is destroyed
// first. Nothing is shown or timed until showSplash().
CSplashScreenEx::CSplashScreenEx(QWidget* owner, const QString& text, int displayMs, int options)
    : QWidget(owner, SplashFlags(options)),
      text_(text),
      displayMs_(displayMs),
      options_(options) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Keeps the keyboard focus in the window that has it when the splash appears.
  setAttribute(Qt::WA_ShowWithoutActivating);
  displayTimer_.setSingleShot(true);
  connect(&displayTimer_, &QTimer::timeout, this, &CSplashScreenEx::startFadeOut);
}

void CSplashScreenEx::setPicture(const QPixmap& picture, const QColor& transparentColor) {
  picture_ = picture;
  transparent_ = transparentColor;
  // The window takes the picture's size, which showSplash() uses for centring, so the picture must
  // be set before that call.
  resize(picture_.size());
  if (!picture_.isNull()) setMask(picture_.createMaskFromColor(transparent_, Qt::MaskInColor));
}

void CSplashScreenEx::setPicture(const QString& path, const QColor& transparentColor) {
  setPicture(QPixmap(path), transparentColor);
}

void CSplashScreenEx::showSplash() {
  // Top-most also where no window manager honours the stay-on-top hint: any
  // window of the program that appears later is put below the splash.
  qApp->installEventFilter(this);
  if (options_ & CenterOnScreen) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(0, 0), size());
      // In an available area of 1920 by 1040 at the origin, a 400 by 300 splash lands at 760, 370.
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  if (options_ & FadeIn) {
    // Set before show(), or the window could appear fully opaque for a moment.
    setWindowOpacity(0.0);
    show();
    fade(0.0, 1.0, kFadeInMs, false);
  } else {
    show();
    // The display time starts here at once, but after a fade-in only when that ends. With both
    // fades, 2000 ms of display make about 2700 ms in all.
    displayTimer_.start(displayMs_);
  }
}

void CSplashScreenEx::startFadeOut() {
  displayTimer_.stop();
  // Emitted while the splash is still visible, before any fade-out begins.
  emit closing();
  if (options_ & FadeOut) {
    fade(windowOpacity(), 0.0, kFadeOutMs, true);
  } else {
    close();
  }
}

void CSplashScreenEx::fade(double from, double to, int ms, bool thenClose) {
  // Stops an earlier fade, so that two animations never set the opacity at once. A finished
  // animation is kept until this point or until the splash is destroyed, so the pointer does not
  // dangle.
  delete fading_;
  fading_ = new QVariantAnimation(this);
  fading_->setStartValue(from);
  fading_->setEndValue(to);
  fading_->setDuration(ms);
  connect(fading_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& opacity) { setWindowOpacity(opacity.toDouble()); });
  connect(fading_, &QVariantAnimation::finished, this, [this, thenClose] {
    if (thenClose) {
      close();
    } else {
      displayTimer_.start(displayMs_);
    }
  });
  fading_->start();
}

bool CSplashScreenEx::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the application and sees events of all its objects; child widgets and the
  // splash itself are passed over. The event is not consumed, so the other window shows normally.
  if (event->type() == QEvent::Show && watched != this && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->isWindow())
    QTimer::singleShot(0, this, &QWidget::raise);  // once the window is mapped
  return QWidget::eventFilter(watched, event);
}

void CSplashScreenEx::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
  // Drawn second, so the text lies over the picture; the window's mask clips both.
  if (!text_.isEmpty()) painter.drawText(rect(), Qt::AlignCenter, text_);
}

// The splash closes only by its timer.
void CSplashScreenEx::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CSplashScreenEx::keyPressEvent(QKeyEvent* event) { event->accept(); }

}  // namespace tessary
