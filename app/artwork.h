// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tessary {

// The picture with this resource id (":/artwork/<id>.png"); a null pixmap
// when it is not built in.
QPixmap Artwork(int id);

// The application icon at every size that is built in.
QIcon ApplicationIcon();

}  // namespace tessary
