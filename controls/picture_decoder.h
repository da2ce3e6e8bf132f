// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Decoding of preview pictures: PNG, JPEG, BMP and GIF through QImageReader
// (content decides the format; no other reader plugin is used), EMF through
// libemf2svg to SVG rendered with QSvgRenderer. Every EMF record is checked
// before the conversion, and decoded sizes are capped, so a hostile file gives
// a null image rather than a crash or an exhausted memory. Safe to call from
// any thread that may use QImage and QPainter.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace tessary {

inline constexpr qint64 kMaxPictureFileBytes = 128LL * 1024 * 1024;
inline constexpr int kMaxPictureAllocationMB = 256;
inline constexpr int kMaxPictureSide = 4096;  // larger pictures are scaled down while decoding
inline constexpr int kEmfRenderSide = 1024;   // long side of a rendered EMF

// A null image when the bytes are not a picture that can be decoded.
QImage decodePicture(const QByteArray& bytes);
// Reads a regular file (at most kMaxPictureFileBytes) and decodes it.
QImage decodePictureFile(const QString& path);

bool looksLikeEmf(const QByteArray& bytes);
// True when every record passes libuemf's size and safety checks and the
// chain ends with EMR_EOF inside the buffer.
bool emfRecordsAreSafe(const QByteArray& bytes);
// The SVG text libemf2svg makes of checked EMF bytes; none on any failure.
std::optional<QByteArray> emfToSvg(const QByteArray& bytes);

}  // namespace tessary
