// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QScrollArea>

#include "salvage/file_salvage.h"

class QLabel;
class QTreeWidget;

namespace tessary {

class CSalvageMapBar;

// What came back of one repaired file: its outcome and why, the members
// found, recovered whole, in part and lost, the salvage map of its bytes and
// the member table. Shown beside the log while a repaired row is selected.
// Where the window is too small for it, the pane scrolls; its parts never
// squeeze into one another.
class CSalvageReportPane : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kTableRowsShown = 5;  // the member table never shows fewer

  explicit CSalvageReportPane(QWidget* parent = nullptr);

  void showReport(const QString& file, const SalvageReport& report);

  QString headline() const;
  QString summary() const;
  CSalvageMapBar* mapBar() const { return map_; }
  QTreeWidget* memberTable() const { return members_; }

 private:
  void FitTableToRows();

  QLabel* headline_;
  QLabel* summary_;
  CSalvageMapBar* map_;
  QLabel* legend_;
  QTreeWidget* members_;
};

}  // namespace tessary
