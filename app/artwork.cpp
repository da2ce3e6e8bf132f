#include "app/artwork.h"

#include <QPixmapCache>
#include <QString>

namespace tessary {

QPixmap Artwork(int id) {
  const QString path = QStringLiteral(":/artwork/%1.png").arg(id);
  QPixmap pixmap;
  if (!QPixmapCache::find(path, &pixmap) && pixmap.load(path)) QPixmapCache::insert(path, pixmap);
  return pixmap;
}

}  // namespace tessary
