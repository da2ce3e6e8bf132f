#pragma once

#include <QWidget>

#include "salvage/file_salvage.h"

class QLabel;
class QTreeWidget;

namespace tessary {

class CSalvageMapBar;

// What came back of one repaired file: its outcome, the members found,
// recovered whole, in part and lost, the salvage map of its bytes and the
// member table. Shown beside the log while a repaired row is selected.
class CSalvageReportPane : public QWidget {
  Q_OBJECT

 public:
  explicit CSalvageReportPane(QWidget* parent = nullptr);

  void showReport(const QString& file, const SalvageReport& report);

  QString headline() const;
  QString summary() const;
  CSalvageMapBar* mapBar() const { return map_; }
  QTreeWidget* memberTable() const { return members_; }

 private:
  QLabel* headline_;
  QLabel* summary_;
  CSalvageMapBar* map_;
  QLabel* legend_;
  QTreeWidget* members_;
};

}  // namespace tessary
