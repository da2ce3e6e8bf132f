// SPDX-License-Identifier: GPL-2.0-or-later
#include <zlib.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <random>
#include <sys/stat.h>

#include "controls/picture_decoder.h"
#include "emf_fixture.h"

using namespace tessary;
namespace emf = emf_fixture;

namespace {

// A format Qt cannot write leaves the array empty, since nothing here checks what save returns;
// otherFormatsAreRefused guards against that itself.
QByteArray encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// qRgb keeps the low 8 bits of each channel, so wide images repeat their ramps: at x = 37 red is
// 259, stored as 3.
QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7, y * 11, (x ^ y) * 5));
  }
  return image;
}

// A PNG whose header claims another size, with its checksum made right.
QByteArray pngClaiming(quint32 width, quint32 height) {
  // The pixel data stays that of a real 4 x 4 image; only the header is altered. Width sits at
  // byte 16 and height at 20, big-endian, after the 8-byte signature and the length and type of
  // the first chunk.
  QByteArray png = encode(gradient(4, 4), "PNG");
  qToBigEndian(width, png.data() + 16);
  qToBigEndian(height, png.data() + 20);
  // A PNG checksum covers the chunk type and its data but not the length: 4 + 13 = 17 bytes from
  // offset 12, so the sum itself is stored at 29. With a stale sum the picture could be refused
  // for the checksum and the size limit would go untested.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
  qToBigEndian(static_cast<quint32>(crc), png.data() + 29);
  return png;
}

// Overwrites four bytes in place with no bounds check, so offset + 4 must not exceed the size.
// data() detaches first, which lets the tests edit a copy of a shared array without changing the
// original.
void setU32(QByteArray& bytes, qsizetype offset, quint32 value) {
  qToLittleEndian(value, bytes.data() + offset);
}

}  // namespace

class TestPictureDecoder : public QObject {
  Q_OBJECT

 private slots:
  // Each broken row differs from a valid picture in one respect, so a failure points at one check.
  // The offsets take the header to be 108 bytes long: the second record then has its type at 108
  // and its size at 112.
  void emfRecordChecks_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("safe");
    const QByteArray good = emf::redSquare(20);
    QTest::newRow("header, drawing, end") << good << true;
    QTest::newRow("header and end only") << emf::emptyPicture() << true;
    QTest::newRow("bytes after the end record") << good + QByteArray(37, '\xAB') << true;
    QTest::newRow("no end record") << emf::header(20, 20) + emf::rectangle(0, 0, 5, 5) << false;
    QTest::newRow("last record cut") << good.left(good.size() - 4) << false;
    // 112 bytes hold the second record's type but end before its size.
    QTest::newRow("cut inside a record header") << good.left(108 + 4) << false;

    QByteArray zeroSize = good;
    // A walk that trusted size 0 would stay on this record for ever.
    setU32(zeroSize, 108 + 4, 0);
    QTest::newRow("record size 0") << zeroSize << false;
    QByteArray oddSize = good;
    setU32(oddSize, 108 + 4, 26);
    QTest::newRow("record size not a multiple of 4") << oddSize << false;
    QByteArray hugeSize = good;
    // This size is a multiple of 4, so alignment cannot be what refuses it. Added to offset 108 in
    // 32 bits it would wrap to 92 and seem to lie inside the file.
    setU32(hugeSize, 108 + 4, 0xFFFFFFF0u);
    QTest::newRow("record larger than the file") << hugeSize << false;
    QByteArray unknownType = good;
    setU32(unknownType, 108, 200);
    QTest::newRow("unknown record type") << unknownType << false;
    QTest::newRow("second header") << emf::header(20, 20) + emf::header(20, 20) + emf::endOfFile() << false;
    QTest::newRow("short header") << emf::header(20, 20, 80) + emf::endOfFile() << false;
    QByteArray description = good;
    setU32(description, 60, 50);   // description length
    setU32(description, 64, 5000); // description offset, far outside the header
    QTest::newRow("description outside the header") << description << false;
    // The body is 16 bytes of bounds and a little-endian count of 65535, with no points after it.
    // The explicit length 4 keeps the zero bytes, at which a plain C string would end.
    QTest::newRow("polygon counting more points than it holds")
        << emf::header(20, 20) + emf::record(3, QByteArray(16, '\0') + QByteArray("\xFF\xFF\x00\x00", 4)) +
               emf::endOfFile()
        << false;
  }
  void emfRecordChecks() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, safe);
    // Broken rows must be recognised as EMF too; otherwise they would be refused for their format
    // and not for their records.
    QVERIFY(looksLikeEmf(bytes));
    QCOMPARE(emfRecordsAreSafe(bytes), safe);
    // The converter and the decoder must agree with the record check, so a caller that goes
    // straight to either one gets the same refusal.
    QCOMPARE(emfToSvg(bytes).has_value(), safe);
    QCOMPARE(decodePicture(bytes).isNull(), !safe);
  }

  // The drawing is twice as wide as high, so the longer side fills kEmfRenderSide and the height
  // is about half. Counting bounds as 199 x 99 shifts that a little: a side of 1000 would give 497
  // rows, not 500.
  void emfIsRenderedWithItsAspect() {
    const QImage image = decodePicture(emf::header(200, 100) + emf::createSolidBrush(1, Qt::blue) +
                                       emf::selectObject(1) + emf::rectangle(0, 0, 200, 100) + emf::endOfFile());
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), kEmfRenderSide);
    QVERIFY(qAbs(image.height() - kEmfRenderSide / 2) <= 4);  // bounds are inclusive: 199 x 99
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    QVERIFY2(centre.blue() > 200 && centre.red() < 60, qPrintable(centre.name()));
  }

  void rasterFormatsDecode_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("png") << QByteArray("PNG");
    QTest::newRow("jpeg") << QByteArray("JPEG");
    QTest::newRow("bmp") << QByteArray("BMP");
  }
  void rasterFormatsDecode() {
    QFETCH(QByteArray, format);
    // Unequal odd sides would reveal swapped dimensions or row padding counted as pixels. Only the
    // size is compared because JPEG does not keep exact colours.
    const QImage image = decodePicture(encode(gradient(31, 17), format.constData()));
    QCOMPARE(image.size(), QSize(31, 17));
  }

  void otherFormatsAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("svg") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
    QTest::newRow("ico") << encode(gradient(16, 16), "ICO");
    QTest::newRow("xpm") << encode(gradient(4, 4), "XPM");
    QTest::newRow("text") << QByteArray("just text");
  }
  void otherFormatsAreRefused() {
    QFETCH(QByteArray, bytes);
    // Without this, an encoder missing from the Qt installation would yield an empty array, and
    // the refusal below would say nothing about the format.
    QVERIFY(!bytes.isEmpty());
    QVERIFY(decodePicture(bytes).isNull());
  }

  void hugeClaimsAreRefusedWithoutAllocating_data() {
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    // At 4 bytes a pixel this would need 40,000,000,000 bytes.
    QTest::newRow("100000 square") << 100000u << 100000u;
    // Few pixels by area, but the row length of width times 4 no longer fits in 32 bits.
    QTest::newRow("one long row") << 0x7FFFFFFFu << 1u;
  }
  void hugeClaimsAreRefusedWithoutAllocating() {
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(decodePicture(pngClaiming(width, height)).isNull());
    // Elapsed time stands in for memory use, which is not measured directly.
    QVERIFY(timer.elapsed() < 5000);
  }

  void largePicturesAreScaledDown() {
    // The height shrinks with the width but must not round down to 0.
    const QImage image = decodePicture(encode(gradient(kMaxPictureSide + 904, 50), "PNG"));
    QCOMPARE(image.width(), kMaxPictureSide);
    QVERIFY(image.height() > 0 && image.height() <= 50);
  }

  void onlyRegularFilesAreRead() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("thumbnail.png"));
    // The pipe carries a picture's name, so its extension gives no reason to refuse it. Opening a
    // pipe for reading normally waits for a writer, and none ever comes here.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(decodePictureFile(fifo).isNull());  // must not block on the pipe
    QVERIFY(decodePictureFile(dir.path()).isNull());
    QVERIFY(decodePictureFile(dir.filePath(QStringLiteral("missing.png"))).isNull());
    // A real picture in the same directory shows that the refusals above are not caused by the
    // path.
    const QString png = dir.filePath(QStringLiteral("real.png"));
    QVERIFY(gradient(3, 3).save(png));
    QCOMPARE(decodePictureFile(png).size(), QSize(3, 3));
  }

  // Mutated and cut pictures either decode within the caps or give nothing;
  // an EMF whose records fail the checks never reaches the converter.
  void mutatedPicturesNeverCrash() {
    const QList<QByteArray> seeds = {
        emf::redSquare(40),
        emf::emptyPicture(),
        emf::header(30, 60) + emf::createSolidBrush(1, Qt::green) + emf::selectObject(1) +
            emf::rectangle(2, 2, 20, 50) + emf::rectangle(-5, -5, 70, 70) + emf::endOfFile(),
        encode(gradient(24, 16), "PNG"),
        encode(gradient(16, 16), "BMP"),
        encode(gradient(16, 16), "JPEG"),
    };
    // Values around the signed and unsigned 32-bit limits, plus small ones. Written over a size or
    // count they provoke wraparound, negative values and steps that are too short.
    const quint32 extremes[] = {0u, 4u, 8u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF8u, 1u << 20};
    // The fixed seed makes a failing round repeatable with the same build.
    std::mt19937 random(20240301u);
    // Returns 0 to bound - 1, and 0 when bound is 0.
    auto pick = [&random](qsizetype bound) {
      return static_cast<qsizetype>(std::uniform_int_distribution<qint64>(0, qMax<qint64>(0, bound - 1))(random));
    };

    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
      QByteArray bytes = seeds[pick(seeds.size())];
      const int edits = 1 + static_cast<int>(pick(4));
      // Truncation can empty the array, and the edits below index into it, so the loop has to stop
      // then.
      for (int edit = 0; edit < edits && !bytes.isEmpty(); ++edit) {
        switch (pick(5)) {
          case 0:
            bytes[pick(bytes.size())] = static_cast<char>(pick(256));
            break;
          case 1:
            bytes.truncate(pick(bytes.size()));
            break;
          case 2:
            // Picks an offset that is a multiple of 4, where EMF fields lie. With 10 bytes the
            // choice is 0 or 4, so the write ends by byte 8.
            if (bytes.size() >= 4) setU32(bytes, pick(bytes.size() / 4) * 4, extremes[pick(std::size(extremes))]);
            break;
          case 3: {
            const qsizetype at = pick(bytes.size());
            // mid clamps at the end of the array and returns its own copy, so up to 63 bytes are
            // repeated elsewhere and all that follows shifts.
            bytes.insert(at, bytes.mid(pick(bytes.size()), pick(64)));
            break;
          }
          default: {
            const qsizetype at = pick(bytes.size());
            // The removed and inserted lengths are drawn separately, 0 to 31 each, so the array
            // may grow, shrink or keep its size.
            bytes.replace(at, pick(32), QByteArray(static_cast<int>(pick(32)), '\0'));
            break;
          }
        }
      }
      const QImage image = decodePicture(bytes);
      // The implication runs one way: records that pass the check may still fail to give an image.
      if (looksLikeEmf(bytes) && !emfRecordsAreSafe(bytes)) QVERIFY(image.isNull());
      if (!image.isNull()) {
        ++decoded;
        QVERIFY(image.width() <= kMaxPictureSide && image.height() <= kMaxPictureSide);
      }
    }
    // A decoder that refused everything would satisfy the checks in the loop, so at least one
    // mutant must decode.
    QVERIFY(decoded > 0);
  }

  // Well-formed record chains with arbitrary record contents: the ones that
  // pass the checks reach the converter, and must come back whole.
  void randomRecordChainsNeverCrash() {
    std::mt19937 random(7u);
    // The bound must be at least 1, unlike in the test above: 0 would put the upper limit below
    // the lower one.
    auto pick = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
    // Records with counts, offsets and embedded bitmaps, regions or text.
    const int richTypes[] = {2, 3, 4, 7, 8, 56, 70, 71, 72, 73, 74, 75, 76, 77, 80, 81, 82,
                             83, 84, 85, 86, 90, 91, 92, 93, 94, 95, 108, 114, 116, 118, 37, 38, 39, 40};
    const quint32 values[] = {0u, 1u, 2u, 3u, 4u, 8u, 16u, 40u, 100u, 65535u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    int converted = 0;
    for (int round = 0; round < 1500; ++round) {
      QByteArray bytes = emf::header(10 + pick(100), 10 + pick(100));
      for (int records = 1 + pick(6); records > 0; --records) {
        // Half the records come from the list above, the rest from types 2 to 122. Type 1 is left
        // out because a second header is refused.
        int type = pick(2) ? richTypes[pick(static_cast<int>(std::size(richTypes)))] : 2 + pick(121);
        // Type 14 is the EMF end record; in mid-chain it would turn the records after it into
        // ignored trailing bytes.
        if (type == 14) type = 15;
        QByteArray body;
        // Whole 4-byte words, 0 to 39 of them, keep each record size a multiple of 4, so the
        // contents are what gets tested.
        for (int words = pick(40); words > 0; --words) {
          const quint32 value = pick(4) ? values[pick(static_cast<int>(std::size(values)))]
                                        : static_cast<quint32>(pick(2) ? pick(200) : static_cast<int>(random()));
          char word[4];
          qToLittleEndian(value, word);
          body.append(word, 4);
        }
        bytes += emf::record(static_cast<quint32>(type), body);
      }
      bytes += emf::endOfFile();
      const QImage image = decodePicture(bytes);
      if (!emfRecordsAreSafe(bytes)) QVERIFY(image.isNull());
      if (!image.isNull()) {
        ++converted;
        QVERIFY(image.width() <= kEmfRenderSide && image.height() <= kEmfRenderSide);
      }
    }
    // Over 100 of the 1500 chains must convert, or the test would mostly exercise the refusals.
    QVERIFY(converted > 100);
  }
};

int main(int argc, char** argv) {
  // The application object must exist before the tests run, since Qt's fonts and painting depend
  // on it. The result of qExec becomes the exit code, nonzero on failure.
  QGuiApplication app(argc, argv);
  TestPictureDecoder test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_picture_decoder.moc"
