// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes through the preview pane's picture decoding, EMF included.
#include <QGuiApplication>
#include <cstdlib>

#include "fuzz/picture_path.h"
#include "fuzz/sandbox_root.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Drawing text needs the font database of a running application.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  tessary::fuzz::ReportAndAbort(tessary::fuzz::DecodePictureBytes(bytes));
  return 0;
}
