// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/picture_decoder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <emf2svg.h>
#include <uemf.h>
#include <uemf_endian.h>
#include <uemf_safe.h>
}

namespace tessary {
namespace {

constexpr qsizetype kMaxEmfBytes = 32LL * 1024 * 1024;
constexpr size_t kMaxSvgBytes = 64u * 1024 * 1024;
constexpr qsizetype kEmfHeaderMinimum = 88;
constexpr qsizetype kEmfSignatureOffset = 40;
constexpr qsizetype kRecordHeader = 8;
constexpr qsizetype kDescriptionLengthOffset = 60;
constexpr qsizetype kDescriptionOffsetOffset = 64;
// Zero bytes after the copy that libemf2svg gets, for its reads past the end.
constexpr size_t kEmfPadding = 4096;
// The byte order argument of U_emf_record_sizeok: 1 for file order on this machine.
constexpr int kFileByteOrder = 1;

quint32 readU32(const char* at) { return qFromLittleEndian<quint32>(at); }

quint32 readU32(const QByteArray& bytes, qsizetype offset) { return readU32(bytes.constData() + offset); }

// Record types that libuemf has no check for (it says so on stderr and passes
// them) and that libemf2svg skips without reading: the size check is all
// they need.
bool isSkippedByConverter(uint32_t type) {
  switch (type) {
    case 69: case 96: case 97: case 102: case 103: case 105: case 106: case 107:
    case 109: case 110: case 111: case 112: case 113: case 117: case 119: case 120: case 121:
      return true;
    default:
      return false;
  }
}

// The description, when there is one, must lie inside the header record.
bool headerDescriptionFits(const char* header, quint32 headerSize) {
  const quint64 length = readU32(header + kDescriptionLengthOffset);
  const quint64 offset = readU32(header + kDescriptionOffsetOffset);
  if (length == 0 && offset == 0) return true;
  return offset >= static_cast<quint64>(kEmfHeaderMinimum) && offset + 2 * length <= headerSize;
}

// The length of the record chain up to and including EMR_EOF, when every
// record passes libuemf's checks.
std::optional<qsizetype> checkedEmfLength(const QByteArray& bytes) {
  if (!looksLikeEmf(bytes) || bytes.size() > kMaxEmfBytes) return std::nullopt;
  const char* begin = bytes.constData();
  const char* limit = begin + bytes.size();
  qsizetype offset = 0;
  while (bytes.size() - offset >= kRecordHeader) {
    const char* record = begin + offset;
    uint32_t size = 0;
    uint32_t type = 0;
    if (!U_emf_record_sizeok(record, limit, &size, &type, kFileByteOrder)) return std::nullopt;
    if (size < kRecordHeader || size > static_cast<quint64>(bytes.size() - offset)) return std::nullopt;
    if ((offset == 0) != (type == U_EMR_HEADER)) return std::nullopt;
    if (type == U_EMR_HEADER && (size < kEmfHeaderMinimum || !headerDescriptionFits(record, size))) {
      return std::nullopt;
    }
    if (!isSkippedByConverter(type) && !U_emf_record_safe(record)) return std::nullopt;
    offset += size;
    if (type == U_EMR_EOF) return offset;
  }
  return std::nullopt;
}

QImage renderSvg(const QByteArray& svg) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  QSizeF natural = renderer.defaultSize();
  if (natural.isEmpty()) natural = renderer.viewBoxF().size();
  if (!(natural.width() > 0 && natural.height() > 0)) natural = QSizeF(1, 1);
  QSize target = natural.scaled(kEmfRenderSide, kEmfRenderSide, Qt::KeepAspectRatio).toSize();
  target = target.expandedTo(QSize(1, 1));
  QImage image(target, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(QPointF(0, 0), target));
  return image;
}

bool isAllowedRasterFormat(const QByteArray& format) {
  return format == "png" || format == "jpeg" || format == "jpg" || format == "bmp" || format == "gif";
}

QImage decodeRaster(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  const QByteArray format = QImageReader::imageFormat(&buffer);
  if (!isAllowedRasterFormat(format)) return {};
  buffer.seek(0);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(kMaxPictureAllocationMB);
  const QSize size = reader.size();
  if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
    reader.setScaledSize(size.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio));
  }
  return reader.read();
}

}  // namespace

bool looksLikeEmf(const QByteArray& bytes) {
  return bytes.size() >= kEmfHeaderMinimum && readU32(bytes, 0) == U_EMR_HEADER &&
         readU32(bytes, kEmfSignatureOffset) == U_ENHMETA_SIGNATURE;
}

bool emfRecordsAreSafe(const QByteArray& bytes) { return checkedEmfLength(bytes).has_value(); }

std::optional<QByteArray> emfToSvg(const QByteArray& bytes) {
  const std::optional<qsizetype> length = checkedEmfLength(bytes);
  if (!length) return std::nullopt;
  std::vector<char> padded(static_cast<size_t>(*length) + kEmfPadding, 0);
  std::memcpy(padded.data(), bytes.constData(), static_cast<size_t>(*length));
  // libemf2svg reads the description as strings that need not end inside the
  // record; nothing of it is drawn, so the copy goes without one.
  std::memset(padded.data() + kDescriptionLengthOffset, 0, 8);

  generatorOptions options{};
  options.nameSpace = nullptr;
  options.verbose = false;
  options.emfplus = false;  // the EMF records carry the same drawing; EMF+ is not checked
  options.svgDelimiter = true;
  options.imgWidth = 0;
  options.imgHeight = 0;

  char* out = nullptr;
  size_t outLength = 0;
  const int converted = emf2svg(padded.data(), static_cast<size_t>(*length), &out, &outLength, &options);
  std::optional<QByteArray> svg;
  if (converted == 1 && out && outLength > 0 && outLength <= kMaxSvgBytes) {
    svg = QByteArray(out, static_cast<qsizetype>(outLength));
  }
  std::free(out);
  return svg;
}

QImage decodePicture(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  if (looksLikeEmf(bytes)) {
    const std::optional<QByteArray> svg = emfToSvg(bytes);
    return svg ? renderSvg(*svg) : QImage();
  }
  return decodeRaster(bytes);
}

QImage decodePictureFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxPictureFileBytes) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.read(kMaxPictureFileBytes + 1);
  if (bytes.size() > kMaxPictureFileBytes) return {};
  return decodePicture(bytes);
}

}  // namespace tessary
