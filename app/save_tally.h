// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace tessary {

// Counts what one save run saved and failed to save from its log lines:
// each file ends in one green line when it was saved and in one red line
// when it was not.
class SaveTally {
 public:
  void Start();
  void Note(const QString& line, const QColor& colour);
  bool Counting() const { return counting_; }
  // "2 files saved, 1 not saved." Ends the count.
  QString Finish();
  QStringList SavedFiles() const { return saved_; }

 private:
  bool counting_ = false;
  QStringList saved_;
  int failed_ = 0;
};

}  // namespace tessary
