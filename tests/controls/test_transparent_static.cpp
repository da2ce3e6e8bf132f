// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QtTest>

#include "controls/transparent_static.h"

using tessary::CQuentaTransparentStatic;

namespace {

const QColor kBackdrop(30, 90, 160);

// The parent fills itself with the backdrop, so a label that paints no background shows that
// colour around its text. Labels created with this parent are owned and deleted by it.
std::unique_ptr<QWidget> makeParent() {
  auto parent = std::make_unique<QWidget>();
  parent->resize(300, 60);
  QPalette backdrop = parent->palette();
  backdrop.setColor(QPalette::Window, kBackdrop);
  parent->setPalette(backdrop);
  parent->setAutoFillBackground(true);
  return parent;
}

}  // namespace

class TestTransparentStatic : public QObject {
  Q_OBJECT

 private slots:
  void shorterTextLeavesNoTrace() {
    auto changed = makeParent();
    auto* label = new CQuentaTransparentStatic(QStringLiteral("WWWWWWWWWWWWWWWWWWWW long text"), changed.get());
    label->setGeometry(10, 10, 280, 40);
    // Forces a paint with the long text; without it there would be no old pixels to leave behind.
    changed->grab();
    label->setText(QStringLiteral("i"));
    const QImage afterChange = changed->grab().toImage();

    auto fresh = makeParent();
    auto* freshLabel = new CQuentaTransparentStatic(QStringLiteral("i"), fresh.get());
    freshLabel->setGeometry(10, 10, 280, 40);
    // A label that had the short text from the start is the reference, and every pixel must match.
    QCOMPARE(afterChange, fresh->grab().toImage());
  }

  void paintsOnlyItsTextInBlack() {
    auto parent = makeParent();
    auto* label = new CQuentaTransparentStatic(QStringLiteral("&Text"), parent.get());
    label->setGeometry(10, 10, 280, 40);
    const QImage image = parent->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.pixelColor(250, 40), kBackdrop);  // inside the label, away from the text
    int black = 0;
    // The loops cover exactly the label's rectangle, 280 x 40 from (10, 10). Blended glyph edges
    // do not count as black.
    for (int y = 10; y < 50; ++y) {
      for (int x = 10; x < 290; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel == QColor(Qt::black)) ++black;
      }
    }
    QVERIFY(black > 0);
    // The ampersand marks a shortcut and must take up no width of its own.
    QCOMPARE(label->sizeHint(), label->fontMetrics().size(Qt::TextShowMnemonic, QStringLiteral("&Text")));
  }
};

QTEST_MAIN(TestTransparentStatic)
#include "test_transparent_static.moc"
