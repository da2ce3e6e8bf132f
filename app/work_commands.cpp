// SPDX-License-Identifier: GPL-2.0-or-later
// Repair, Save, Browse folder, Stop and Exit, and the worker runs they start.
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <sys/stat.h>

#include <chrono>

#include "app/main_frame.h"
#include "app/mendry_view.h"
#include "app/message_box.h"
#include "app/ui_run_view.h"
#include "controls/html_message_box.h"
#include "controls/quenta_list_ctrl.h"
#include "controls/xedit_prompt.h"
#include "jobs/repair_run.h"
#include "jobs/save_run.h"
#include "jobs/work_area.h"

namespace tessary {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names the folder the user gave, so that a typing slip is seen at once.
QString DestinationRefusal(const QString& destination) {
  QString why = QStringLiteral("No destination folder is given.");
  if (!destination.isEmpty())
    why = destination.toHtmlEscaped() +
          (QFileInfo::exists(destination) ? QStringLiteral(" is not a folder.") : QStringLiteral(" does not exist."));
  return QStringLiteral("Please select a valid folder path.<br>") + why;
}

QString ChooseFolder(QWidget* owner) {
  return QFileDialog::getExistingDirectory(owner, "Select path to save repaired file(s)");
}

}  // namespace

void CMendryView::RepairFiles() {
  const std::string root = WorkAreaRoot();
  if (IsFolder(root)) ResetPreviewAndWipe(root);
  listRepaired_ = true;
  // The rows are about to change under the run: nothing stays shown, and
  // Save, Browse and Extract Media wait for its end.
  fileList_->clearSelection();
  ForgetShownRow();
  reports_.clear();
  savedFiles_.clear();
  EnableDestinationControls(false);
  SetInstruction(Instruction::T2);
  SetFlag(repairAllowed_, false);
  repairButton_->setEnabled(false);
  removeButton_->setEnabled(false);
  stopButton_->setEnabled(true);
  stopButton_->show();
  selectButton_->setEnabled(false);
  SetFlag(selectAllowed_, false);
  RunningFlag().store(1);
  SetPreview(QString(), kPreviewRepairing);
  SetLogText(QString());
  SetProgressPos(ProgressBar::File, 0);
  SetProgressPos(ProgressBar::Total, 0);
  StartWorker([this] { RepairRun(*runView_, RunningFlag()); });
}

void CMendryView::SaveFiles() {
  // A save that is still checking its destination has not set the flag yet;
  // refusing while any run is alive keeps two runs from overlapping.
  if (RunningFlag().load() == 1 || WorkerActive()) {
    ShowMessageBox(nullptr, "Please stop the running process before saving the file(s).", HtmlMessageBox::kNotice);
    return;
  }
  const QString destination = DestinationText();
  if (!QFileInfo(destination).isDir()) {
    ShowMessageBoxLater(nullptr, DestinationRefusal(destination), HtmlMessageBox::kNotice);
    return;
  }
  runView_->StartSaveTally();
  StartWorker([this] { SaveRun(*runView_, RunningFlag()); });
}

void CMendryView::BrowseFolder() {
  const QString chosen = (folderChooser_ ? folderChooser_(this) : ChooseFolder(this)).trimmed();
  if (!chosen.isEmpty() && QFileInfo(chosen).isDir()) destinationField_->setWindowText(chosen);
}

void CMendryView::StopRun() {
  if (ShowMessageBox(nullptr, "Are you sure to stop the running process?", HtmlMessageBox::kQuestion) !=
      HtmlMessageBox::IDYES)
    return;
  stopButton_->setEnabled(false);
  RunningFlag().store(0);
}

void CMendryView::ExitApp() { frame_->close(); }

void CMendryView::StartWorker(std::function<void()> run) {
  ReapWorkers();
  auto worker = std::make_unique<Worker>();
  Worker* w = worker.get();
  w->thread = std::thread([w, run = std::move(run)] {
    run();
    w->done.store(true);
  });
  workers_.push_back(std::move(worker));
}

void CMendryView::ReapWorkers() {
  std::erase_if(workers_, [](const std::unique_ptr<Worker>& w) {
    if (!w->done.load()) return false;
    w->thread.join();
    return true;
  });
}

bool CMendryView::WorkerActive() const {
  for (const auto& w : workers_)
    if (!w->done.load()) return true;
  return false;
}

void CMendryView::StopWorkers() {
  if (workers_.empty()) return;
  runView_->Close();
  RunningFlag().store(0);
  // A waiting worker needs this thread to carry out its pending call.
  while (WorkerActive()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ReapWorkers();
}

}  // namespace tessary
