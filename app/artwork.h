#pragma once

#include <QPixmap>

namespace tessary {

// The picture with this resource id (":/artwork/<id>.png"); a null pixmap
// when it is not built in.
QPixmap Artwork(int id);

}  // namespace tessary
