// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Small EMF byte strings built record by record.

#include <QByteArray>
#include <QColor>

namespace emf_fixture {

QByteArray header(int widthPx, int heightPx, quint32 headerSize = 108);
QByteArray createSolidBrush(quint32 handle, const QColor& colour);
QByteArray selectObject(quint32 handle);
QByteArray rectangle(int left, int top, int right, int bottom);
QByteArray endOfFile();
QByteArray record(quint32 type, const QByteArray& body);

// A red square on a black frame, widthPx square.
QByteArray redSquare(int widthPx = 100);
// Only a header and the end record.
QByteArray emptyPicture();

}  // namespace emf_fixture
