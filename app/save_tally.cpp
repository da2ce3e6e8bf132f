// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/save_tally.h"

#include "app/mendry_view.h"

namespace tessary {
namespace {

// Counts only between Start and Finish, telling a saved file by a green line with this ending and
// a failed one by its red colour.
const QString kSavedEnding = QStringLiteral(" saving of file done....");

QString Files(int count) { return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count); }

}  // namespace

void SaveTally::Start() {
  counting_ = true;
  saved_.clear();
  failed_ = 0;
}

void SaveTally::Note(const QString& line, const QColor& colour) {
  if (!counting_) return;
  // Line breaks go first, or the ending would not match: "a.odg saving of file done....\r\n" is
  // kept as "a.odg".
  const QString text = QString(line).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  if (colour == kLogGreen && text.endsWith(kSavedEnding)) saved_.append(text.chopped(kSavedEnding.size()));
  if (colour == kLogRed) ++failed_;
}

QString SaveTally::Finish() {
  counting_ = false;
  return QStringLiteral("%1 saved, %2 not saved.").arg(Files(static_cast<int>(saved_.size())), QString::number(failed_));
}

}  // namespace tessary
