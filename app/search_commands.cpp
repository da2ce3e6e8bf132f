// SPDX-License-Identifier: GPL-2.0-or-later
// Search a disk or image…: the chooser, the search run and the documents it lists.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>

#include "app/main_frame.h"
#include "app/mendry_view.h"
#include "app/search_run.h"
#include "app/ui_run_view.h"
#include "controls/quenta_list_ctrl.h"

namespace tessary {
namespace {

QString ChooseSource(QWidget* owner) {
  QFileDialog dialog(owner, QStringLiteral("Search a disk or image"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Disk images (*.img *.dd *.raw *.iso *.bin *.001)"), QStringLiteral("All files (*)")});
  // Devices are system files to the dialog: without this /dev looks empty.
  dialog.setFilter(dialog.filter() | QDir::System);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

}  // namespace

void CMendryView::SearchDiskOrImage() {
  // What it finds makes a new list after a repair, as Select files does.
  if (!NewListConfirmed()) return;
  choosingFiles_ = true;
  const QString source = sourceChooser_ ? sourceChooser_(this) : ChooseSource(this);
  choosingFiles_ = false;
  if (source.isEmpty()) return;
  const std::string folder = NewSearchFolder();
  if (folder.empty()) {
    AppendLog(QStringLiteral("\nNo private folder to write the documents found into....\n"), kLogRed);
    return;
  }
  const bool destinationWasEnabled = saveAllowed_;
  EnableDestinationControls(false);
  SetFlag(repairAllowed_, false);
  repairButton_->setEnabled(false);
  removeButton_->setEnabled(false);
  selectButton_->setEnabled(false);
  SetFlag(selectAllowed_, false);
  stopButton_->setEnabled(true);
  stopButton_->show();
  RunningFlag().store(1);
  SetLogText(QString());
  ShowProgressControls(true, false);
  StartWorker([this, source = QFile::encodeName(source).toStdString(), folder, destinationWasEnabled] {
    const std::vector<std::string> paths = SearchRun(*runView_, source, folder, RunningFlag());
    QStringList found;
    for (const std::string& path : paths) found.append(QFile::decodeName(QByteArray::fromStdString(path)));
    runView_->Apply([&] { SearchEnded(found, destinationWasEnabled); });
  });
}

void CMendryView::SearchEnded(const QStringList& found, bool destinationWasEnabled) {
  ShowProgressControls(false, false);
  stopButton_->hide();
  selectButton_->setEnabled(true);
  SetFlag(selectAllowed_, true);
  EnableDestinationControls(destinationWasEnabled);
  if (!found.isEmpty()) ListChosenFiles(found);
  // Files dropped during the search are listed already and can be repaired now.
  const bool listed = fileList_->rowCount() > 0;
  SetFlag(repairAllowed_, listed);
  repairButton_->setEnabled(listed);
  removeButton_->setEnabled(listed);
}

}  // namespace tessary
