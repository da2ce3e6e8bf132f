#include "controls/splash_screen_ex.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>

namespace tessary {

CSplashScreenEx::CSplashScreenEx(QWidget* owner, const QString& text, int displayMs, int options)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      text_(text),
      displayMs_(displayMs),
      options_(options) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  displayTimer_.setSingleShot(true);
  connect(&displayTimer_, &QTimer::timeout, this, &CSplashScreenEx::startFadeOut);
}

void CSplashScreenEx::setPicture(const QPixmap& picture, const QColor& transparentColor) {
  picture_ = picture;
  transparent_ = transparentColor;
  resize(picture_.size());
  if (!picture_.isNull()) setMask(picture_.createMaskFromColor(transparent_, Qt::MaskInColor));
}

void CSplashScreenEx::setPicture(const QString& path, const QColor& transparentColor) {
  setPicture(QPixmap(path), transparentColor);
}

void CSplashScreenEx::showSplash() {
  if (options_ & CenterOnScreen) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(0, 0), size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  if (options_ & FadeIn) {
    setWindowOpacity(0.0);
    show();
    fade(0.0, 1.0, kFadeInMs, false);
  } else {
    show();
    displayTimer_.start(displayMs_);
  }
}

void CSplashScreenEx::startFadeOut() {
  displayTimer_.stop();
  emit closing();
  if (options_ & FadeOut) {
    fade(windowOpacity(), 0.0, kFadeOutMs, true);
  } else {
    close();
  }
}

void CSplashScreenEx::fade(double from, double to, int ms, bool thenClose) {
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

void CSplashScreenEx::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
  if (!text_.isEmpty()) painter.drawText(rect(), Qt::AlignCenter, text_);
}

// The splash closes only by its timer.
void CSplashScreenEx::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CSplashScreenEx::keyPressEvent(QKeyEvent* event) { event->accept(); }

}  // namespace tessary
