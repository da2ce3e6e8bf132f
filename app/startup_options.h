// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QStringList>

namespace tessary {

// What the command line and the environment ask of start-up.
struct StartupOptions {
  bool selectDialog = true;  // open Select files at once
  bool splash = true;
  QStringList files;         // listed at start instead of opening the dialog
};

// Options: --no-select-dialog, --no-splash, then file paths. The variable
// TESSARY_NO_SELECT_DIALOG=1 also skips the dialog.
StartupOptions ParseStartupOptions(const QStringList& arguments, const QByteArray& noSelectVariable);

}  // namespace tessary
