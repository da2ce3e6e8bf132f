// SPDX-License-Identifier: GPL-2.0-or-later
#include <QImage>
#include <QtTest>

#include "controls/picture_box.h"
#include "controls/salvage_map_bar.h"

using tessary::CPictureBox;
using tessary::CSalvageMapBar;

namespace {

QImage Rendered(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_RGB32);
  widget.render(&image);
  return image;
}

int ColumnsOf(const QImage& image, const QColor& colour) {
  int columns = 0;
  for (int x = 0; x < image.width(); ++x) columns += image.pixelColor(x, image.height() / 2) == colour;
  return columns;
}

}  // namespace

class SalvageMapBarTest : public QObject {
  Q_OBJECT

 private slots:
  // Each stretch takes its share of the width; damage a thousandth of the
  // file long still shows as a column of its own.
  void stretchesTakeTheirShareAndDamageNeverVanishes() {
    CSalvageMapBar bar;
    bar.resize(202, 20);  // 200 columns inside the frame
    bar.setStretches({{0, 50000, 0}, {50000, 50010, 2}, {50010, 75000, 1}, {75000, 100000, 3}}, 100000);
    const QImage image = Rendered(bar);
    QCOMPARE(ColumnsOf(image, CSalvageMapBar::kindColour(0)), 100);
    QCOMPARE(ColumnsOf(image, CSalvageMapBar::kindColour(2)), 1);
    QVERIFY(qAbs(ColumnsOf(image, CSalvageMapBar::kindColour(1)) - 49) <= 1);
    QCOMPARE(bar.stretchAt(150), 2);
    QCOMPARE(CSalvageMapBar::kindText(bar.stretches()[bar.stretchAt(1)].kind), QStringLiteral("member recovered whole"));
  }

  // Hovering a stretch names its bytes, what they became and the members in
  // them; a stretch without members says only its bytes.
  void hoverNamesTheMembers() {
    CSalvageMapBar bar;
    bar.resize(202, 20);
    bar.setStretches({{0, 40, 3}, {40, 900, 0}, {900, 1000, 2}}, 1000, {"", "content.xml", "Pictures/a.png"});
    QCOMPARE(bar.stretchTip(0), QStringLiteral("bytes 0 to 40: not part of any member"));
    QCOMPARE(bar.stretchTip(1), QStringLiteral("bytes 40 to 900: member recovered whole (content.xml)"));
    QCOMPARE(bar.stretchTip(2), QStringLiteral("bytes 900 to 1000: damaged (Pictures/a.png)"));
  }

  // The caption and the notice sit over the picture; a new picture drops them.
  void previewOverlayIsDrawnAndClearedWithThePicture() {
    QTemporaryDir dir;
    const QString path = dir.filePath("thumbnail.png");
    QImage blue(40, 40, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(path));
    CPictureBox pane;
    pane.resize(200, 200);
    pane.setPreview(path, 6);
    pane.setOverlay("The drawing as last saved", "The content was cut");
    const QImage image = Rendered(pane);
    QVERIFY(image.pixelColor(100, 100) == QColor(Qt::blue));
    QVERIFY(image.pixelColor(2, 2) != QColor(Qt::blue));      // the notice band
    QVERIFY(image.pixelColor(2, 197) != QColor(Qt::blue));    // the caption band
    pane.setOverlay(QString(), QString());
    QCOMPARE(Rendered(pane).pixelColor(2, 197), QColor(Qt::blue));
  }
};

QTEST_MAIN(SalvageMapBarTest)
#include "test_salvage_map_bar.moc"
