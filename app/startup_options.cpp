// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/startup_options.h"

#include <QFileInfo>

namespace tessary {

// Walks the arguments once, starting at 1 to skip the program name. Whatever is not a known
// switch, and everything after the first "--", becomes an absolute file path, so "-- --no-splash"
// lists a file of that name.
StartupOptions ParseStartupOptions(const QStringList& arguments, const QByteArray& noSelectVariable) {
  StartupOptions options;
  options.selectDialog = noSelectVariable != "1";
  bool optionsEnded = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (!optionsEnded && arg == QLatin1String("--"))
      optionsEnded = true;
    else if (!optionsEnded && arg == QLatin1String("--no-select-dialog"))
      options.selectDialog = false;
    else if (!optionsEnded && arg == QLatin1String("--no-splash"))
      options.splash = false;
    else
      options.files.append(QFileInfo(arg).absoluteFilePath());
  }
  return options;
}

}  // namespace tessary
