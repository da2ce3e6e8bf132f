// SPDX-License-Identifier: GPL-2.0-or-later
#include "emf_fixture.h"

#include <QtEndian>

namespace emf_fixture {
namespace {

// Builds small EMF pictures in memory as byte strings, for tests that need a metafile. The public
// functions that write one record fill a body with little-endian fields and hand it to record,
// which puts the type and the total length in front. A complete picture is a plain concatenation:
// the header first, then any drawing records, then endOfFile, as redSquare and emptyPicture show.
void put32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

void put16(QByteArray& out, quint16 value) {
  char bytes[2];
  qToLittleEndian(value, bytes);
  out.append(bytes, 2);
}

void putRect(QByteArray& out, int left, int top, int right, int bottom) {
  for (int value : {left, top, right, bottom}) put32(out, static_cast<quint32>(value));
}

}  // namespace

QByteArray record(quint32 type, const QByteArray& body) {
  QByteArray out;
  put32(out, type);
  // The length covers the 8 bytes of type and length too, so the 4-byte body of selectObject gives
  // 12.
  put32(out, static_cast<quint32>(8 + body.size()));
  return out + body;
}

QByteArray header(int widthPx, int heightPx, quint32 headerSize) {
  // Reference device: 1024 x 768 pixels on 320 x 240 mm.
  QByteArray body;
  // Bounds are inclusive pixels: a width of 100 runs from 0 to 99.
  putRect(body, 0, 0, widthPx - 1, heightPx - 1);
  // The frame is in hundredths of a millimetre. 320 mm over 1024 pixels is 0.3125 mm each, so 100
  // pixels give 3125. Multiplying before dividing keeps the fraction.
  putRect(body, 0, 0, widthPx * 3125 / 100, heightPx * 3125 / 100);
  put32(body, 0x464D4520);  // " EMF"
  put32(body, 0x00010000);
  put32(body, 0);           // total bytes: not checked by readers
  put32(body, 0);           // record count
  put16(body, 2);           // handles
  put16(body, 0);
  put32(body, 0);  // description length
  put32(body, 0);  // description offset
  put32(body, 0);  // palette entries
  put32(body, 1024);
  put32(body, 768);
  put32(body, 320);
  put32(body, 240);
  put32(body, 0);  // pixel format size
  put32(body, 0);  // pixel format offset
  put32(body, 0);  // OpenGL
  put32(body, 320000);
  put32(body, 240000);
  // The full body is 100 bytes, which with the 8 from record makes the default 108. A headerSize
  // of 100 cuts off the last two fields, and 88 also the pixel format and OpenGL fields.
  body.truncate(static_cast<qsizetype>(headerSize) - 8);
  return record(1, body);
}

QByteArray createSolidBrush(quint32 handle, const QColor& colour) {
  QByteArray body;
  put32(body, handle);
  put32(body, 0);  // BS_SOLID
  body.append(static_cast<char>(colour.red()));
  body.append(static_cast<char>(colour.green()));
  body.append(static_cast<char>(colour.blue()));
  body.append('\0');
  put32(body, 0);
  return record(39, body);
}

QByteArray selectObject(quint32 handle) {
  QByteArray body;
  put32(body, handle);
  return record(37, body);
}

QByteArray rectangle(int left, int top, int right, int bottom) {
  QByteArray body;
  putRect(body, left, top, right, bottom);
  return record(43, body);
}

QByteArray endOfFile() {
  QByteArray body;
  put32(body, 0);   // palette entries
  put32(body, 16);  // palette offset
  put32(body, 20);  // size of this record
  return record(14, body);
}

QByteArray redSquare(int widthPx) {
  // Order matters: the brush must exist under handle 1 before it is selected, and be selected
  // before the rectangle is filled with it.
  return header(widthPx, widthPx) + createSolidBrush(1, Qt::red) + selectObject(1) +
         rectangle(0, 0, widthPx, widthPx) + endOfFile();
}

QByteArray emptyPicture() { return header(50, 50) + endOfFile(); }

}  // namespace emf_fixture
