// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "controls/picture_box.h"
#include "emf_fixture.h"

using tessary::CPictureBox;

namespace {

// Gives picture files and state numbers to the preview pane and checks what it paints. Helpers
// write files into the temporary directory dir_, makePane builds a pane with kFace as its
// background, and paint renders it to an image. Comparing with kFace then tells a blank pane from
// one with text or a picture, and the four colours of quadrants show whether a picture is placed
// and stretched correctly. setPreview has to come before paint, since it decides between picture
// and text.
const QColor kFace(212, 208, 200);

// Red and green on top, blue and yellow below: a flipped, cropped or shifted picture puts a wrong
// colour at the points tested. Odd sizes give the extra row or column to the lower or right half.
QImage quadrants(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  const int w = width / 2;
  const int h = height / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QColor colour = y < h ? (x < w ? Qt::red : Qt::green) : (x < w ? Qt::blue : Qt::yellow);
      image.setPixelColor(x, y, colour);
    }
  }
  return image;
}

// Qt reads GIF but does not write it: a GIF of the four quadrant colours,
// its LZW stream cleared every two codes so that codes stay 3 bits wide.
QByteArray quadrantGif(int width, int height) {
  QByteArray out("GIF89a");
  // GIF stores 16-bit numbers with the low byte first.
  auto put16 = [&out](int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
  };
  put16(width);
  put16(height);
  // The length is passed because the literal contains zero bytes, at which the plain overload
  // would stop.
  out.append("\xF1\x00\x00", 3);
  out.append("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12);
  out.append('\x2C');
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  out.append('\x00');
  out.append('\x02');

  QList<int> codes;
  // Starting at 2 makes the very first pixel put out a clear code, with which the stream has to
  // begin.
  int sinceClear = 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (sinceClear == 2) {
        codes.append(4);
        sinceClear = 0;
      }
      // The lower half adds 2 and the right half adds 1, so the bottom right quadrant has colour
      // index 3.
      codes.append((y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1));
      ++sinceClear;
    }
  }
  // With 2-bit colours, 4 is the clear code and 5 ends the stream.
  codes.append(5);
  QByteArray packed;
  quint32 bits = 0;
  int count = 0;
  for (int code : codes) {
    // Codes are packed from the lowest bit up. For 4, 0, 1 the bits are 4 + (1 << 6) = 68 with a
    // count of 9: one byte 0x44 goes out and one bit stays for the next code.
    bits |= static_cast<quint32>(code) << count;
    count += 3;
    while (count >= 8) {
      packed.append(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  }
  // Bits left at the end go out as one last byte, filled up with zeros.
  if (count > 0) packed.append(static_cast<char>(bits & 0xFF));
  // Each block has a one-byte length in front, so it holds at most 255 bytes.
  for (qsizetype at = 0; at < packed.size(); at += 255) {
    const QByteArray block = packed.mid(at, 255);
    out.append(static_cast<char>(block.size()));
    out.append(block);
  }
  // A block of length zero ends the image data.
  out.append('\x00');
  out.append('\x3B');
  return out;
}

// Needs an exact match at every pixel, so even faint text counts as drawn. An image without pixels
// passes as blank.
bool onlyFace(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != kFace) return false;
    }
  }
  return true;
}

}  // namespace

class TestPictureBox : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  // Returns an empty path when opening fails or not all bytes are written. The file is closed on
  // return, so its content is complete when the caller uses the path.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
  }

  QString writeImage(const QString& name, const QImage& image, const char* format) {
    // For GIF only the size of the image is used and the quadrants are drawn anew, so other
    // pictures cannot be written in this format.
    if (qstrcmp(format, "gif") == 0) return write(name, quadrantGif(image.width(), image.height()));
    const QString path = dir_.filePath(name);
    return image.save(path, format) ? path : QString();
  }

  // The pane is not shown. It gets the background that onlyFace looks for, and a fixed size.
  static std::unique_ptr<CPictureBox> makePane(int width, int height) {
    auto pane = std::make_unique<CPictureBox>();
    QPalette face = pane->palette();
    face.setColor(QPalette::Button, kFace);
    pane->setPalette(face);
    pane->resize(width, height);
    return pane;
  }

  static QImage paint(CPictureBox& pane) {
    return pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

 private slots:
  void stateTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "No .odg file(s) is available\n in the list";
    QTest::newRow("1") << 1 << "Select .odg file(s)\n to repair";
    QTest::newRow("2") << 2 << "Please wait while .odg file(s)\n are repairing....";
    QTest::newRow("3") << 3 << "Select .odg file(s)\n to see preview";
    QTest::newRow("4") << 4 << "No image is present \n in the selected .odg file(s)";
    QTest::newRow("5") << 5 << "Selected .odg file(s)\n is not repaired....";
    QTest::newRow("6") << 6 << "";
  }
  void stateTexts() {
    QFETCH(int, state);
    QFETCH(QString, text);
    auto pane = makePane(300, 120);
    // The file does not exist, so the pane has no picture and falls back to the text of its state.
    pane->setPreview(dir_.filePath("missing.png"), state);
    QCOMPARE(pane->state(), state);
    QCOMPARE(pane->text(), text);
    QVERIFY(!pane->hasPicture());
    const QImage image = paint(*pane);
    // Something must be drawn exactly when the state has a text. State 6 has none and leaves the
    // pane blank.
    QCOMPARE(onlyFace(image), text.isEmpty());
    // The text starts at (10, 20): nothing above or left of it.
    QVERIFY(onlyFace(image.copy(0, 0, 300, 20)));
    QVERIFY(onlyFace(image.copy(0, 0, 10, 120)));
  }

  void startsInStateZero() {
    CPictureBox pane;
    QCOMPARE(pane.state(), 0);
    QVERIFY(!pane.hasPicture());
    // A new pane already shows the text of state 0, before any call to setPreview.
    QCOMPARE(pane.text(), CPictureBox::stateText(0));
  }

  void pictureIsStretchedToThePane_data() {
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("paneSize");
    QTest::newRow("small png, wide pane") << QSize(2, 2) << QByteArray("png") << QSize(300, 80);
    QTest::newRow("large bmp, tall pane") << QSize(400, 300) << QByteArray("bmp") << QSize(90, 260);
    QTest::newRow("gif") << QSize(10, 30) << QByteArray("gif") << QSize(200, 200);
    QTest::newRow("jpeg") << QSize(64, 64) << QByteArray("jpeg") << QSize(120, 100);
  }
  void pictureIsStretchedToThePane() {
    QFETCH(QSize, pictureSize);
    QFETCH(QByteArray, format);
    QFETCH(QSize, paneSize);
    const QString path = writeImage(QStringLiteral("thumbnail.") + QString::fromLatin1(format),
                                    quadrants(pictureSize.width(), pictureSize.height()), format.constData());
    QVERIFY(!path.isEmpty());
    auto pane = makePane(paneSize.width(), paneSize.height());
    pane->setPreview(path, 6);
    QVERIFY(pane->isDecoded());
    QVERIFY(QFile::remove(path));  // decoded once; the file is not needed any more

    const QImage image = paint(*pane);
    const int w = paneSize.width();
    const int h = paneSize.height();
    // The tolerance allows for JPEG losses and for blending when the picture is scaled. The first
    // four points lie in the middle of the quadrants, far from the borders.
    auto near = [](const QColor& a, const QColor& b) {
      return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
    };
    QVERIFY(near(image.pixelColor(w / 4, h / 4), Qt::red));
    QVERIFY(near(image.pixelColor(3 * w / 4, h / 4), Qt::green));
    QVERIFY(near(image.pixelColor(w / 4, 3 * h / 4), Qt::blue));
    QVERIFY(near(image.pixelColor(3 * w / 4, 3 * h / 4), Qt::yellow));
    // The corners show that the picture fills the pane. If its proportions were kept, a 2 x 2
    // picture in a 300 x 80 pane would cover only 80 columns and leave face colour here.
    QVERIFY(near(image.pixelColor(1, 1), Qt::red));
    QVERIFY(near(image.pixelColor(w - 2, h - 2), Qt::yellow));
  }

  void undecodablePictureLeavesThePaneBlank_data() {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray png;
    {
      // The inner block destroys the buffer before the rows below read the bytes.
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      quadrants(16, 16).save(&buffer, "PNG");
    }
    // The first half still begins like a valid PNG, but its data breaks off.
    QTest::newRow("damaged png") << png.left(png.size() / 2);
    QTest::newRow("not a picture") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>");
    QTest::newRow("empty file") << QByteArray();
    // A metafile header with nothing after it, not even the closing record that emptyPicture adds.
    QTest::newRow("emf without end record") << emf_fixture::header(40, 40);
  }
  void undecodablePictureLeavesThePaneBlank() {
    QFETCH(QByteArray, bytes);
    const QString path = write(QStringLiteral("broken.png"), bytes);
    QVERIFY(!path.isEmpty());
    auto pane = makePane(200, 100);
    pane->setPreview(path, 4);
    // An existing file counts as a picture even if it cannot be decoded. The pane then stays blank
    // and does not show the text of state 4.
    QVERIFY(pane->hasPicture());
    QVERIFY(!pane->isDecoded());
    QVERIFY(onlyFace(paint(*pane)));
  }

  void folderCountsAsAnUndecodablePicture() {
    auto pane = makePane(200, 100);
    // The folder exists, so it is treated like a file that cannot be decoded.
    pane->setPreview(dir_.path(), 4);
    QVERIFY(pane->hasPicture());
    QVERIFY(onlyFace(paint(*pane)));
  }

  void emfPictureIsDrawn() {
    const QString path = write(QStringLiteral("image1.emf"), emf_fixture::redSquare(100));
    auto pane = makePane(160, 120);
    pane->setPreview(path, 6);
    QVERIFY(pane->isDecoded());
    const QImage image = paint(*pane);
    // The centre of the 160 x 120 pane lies well inside the stretched square, away from its
    // outline.
    const QColor centre = image.pixelColor(80, 60);
    QVERIFY2(centre.red() > 200 && centre.green() < 60 && centre.blue() < 60, qPrintable(centre.name()));
  }

  void newPictureReplacesTheOld() {
    const QString first = writeImage(QStringLiteral("a.png"), quadrants(4, 4), "png");
    auto pane = makePane(100, 100);
    pane->setPreview(first, 6);
    QVERIFY(pane->isDecoded());
    // An empty path drops the earlier picture together with its decoded image, so the text of the
    // new state shows again.
    pane->setPreview(QString(), 3);
    QVERIFY(!pane->hasPicture());
    QVERIFY(!pane->isDecoded());
    QCOMPARE(pane->text(), CPictureBox::stateText(3));
  }
};

QTEST_MAIN(TestPictureBox)
#include "test_picture_box.moc"
