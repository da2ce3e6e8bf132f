// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QPointer>
#include <QtTest>

#include "controls/splash_screen_ex.h"

using tessary::CSplashScreenEx;

class TestSplashScreenEx : public QObject {
  Q_OBJECT

 private slots:
  void closesItselfAfterFadingAndDisplayTime() {
    QWidget owner;
    owner.show();
    QPixmap picture(46, 26);
    picture.fill(Qt::darkCyan);
    constexpr int kDisplayMs = 300;
    // QPointer turns null when the splash deletes itself, which is how the test sees it close;
    // nothing here deletes it.
    QPointer<CSplashScreenEx> splash = new CSplashScreenEx(
        &owner, QString(), kDisplayMs,
        CSplashScreenEx::FadeIn | CSplashScreenEx::FadeOut | CSplashScreenEx::DropShadow |
            CSplashScreenEx::CenterOnScreen);
    splash->setPicture(picture, QColor(255, 0, 255));
    // Started before the splash is shown, so the whole fade-in is counted.
    QElapsedTimer clock;
    clock.start();
    splash->showSplash();
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->size(), QSize(46, 26));
    QVERIFY(splash->windowFlags() & Qt::WindowStaysOnTopHint);

    // Neither a click nor Escape may dismiss it early.
    QTest::mouseClick(splash, Qt::LeftButton);
    QTest::keyClick(splash, Qt::Key_Escape);
    QVERIFY(splash);
    QVERIFY(splash->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 5000);
    // A lower bound only: the fade-out is left out, and the 5000 ms timeout above limits the other
    // end.
    QVERIFY(clock.elapsed() >= CSplashScreenEx::kFadeInMs + kDisplayMs);
  }
};

QTEST_MAIN(TestSplashScreenEx)
#include "test_splash_screen_ex.moc"
