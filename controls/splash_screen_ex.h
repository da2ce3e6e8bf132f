// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CSplashScreenEx: a top-most picture window without a caption, centred on
// the screen, shown for a moment while the main window is created: fades in
// over 500 ms, stays for the display time, fades out over 200 ms and deletes
// itself. Pixels of the transparent colour are cut out of its shape. Clicks
// and keys do not close it early.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

class QVariantAnimation;

namespace tessary {

class CSplashScreenEx : public QWidget {
  Q_OBJECT

 public:
  enum Option {
    FadeIn = 0x1,
    FadeOut = 0x2,
    DropShadow = 0x4,
    CenterOnScreen = 0x8,
  };
  static constexpr int kFadeInMs = 500;
  static constexpr int kFadeOutMs = 200;

  // The window deletes itself when it has closed.
  CSplashScreenEx(QWidget* owner, const QString& text, int displayMs, int options);

  void setPicture(const QPixmap& picture, const QColor& transparentColor);
  void setPicture(const QString& path, const QColor& transparentColor);
  QPixmap picture() const { return picture_; }
  int displayTime() const { return displayMs_; }
  int options() const { return options_; }

  // Fades in, then starts the display timer.
  void showSplash();

 signals:
  void closing();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void startFadeOut();
  void fade(double from, double to, int ms, bool thenClose);

  QString text_;
  int displayMs_;
  int options_;
  QPixmap picture_;
  QColor transparent_;
  QTimer displayTimer_;
  QVariantAnimation* fading_ = nullptr;
};

}  // namespace tessary
