// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/artwork.h"

#include <QFile>
#include <QPixmapCache>
#include <QString>

namespace tessary {

// Loads pictures built into the program by their resource path. A picture enters the pixmap cache
// only after it has loaded, so a missing one is looked up afresh at the next call.
QPixmap Artwork(int id) {
  const QString path = QStringLiteral(":/artwork/%1.png").arg(id);
  QPixmap pixmap;
  if (!QPixmapCache::find(path, &pixmap) && pixmap.load(path)) QPixmapCache::insert(path, pixmap);
  return pixmap;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QString path = QStringLiteral(":/artwork/tessary-%1.png").arg(size);
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon;
}

}  // namespace tessary
