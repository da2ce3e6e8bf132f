// SPDX-License-Identifier: GPL-2.0-or-later
// Select files, dropping files and Remove files.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <sys/stat.h>

#include "app/folder_renaming.h"
#include "app/instruction_text.h"
#include "app/main_frame.h"
#include "app/mendry_view.h"
#include "app/message_box.h"
#include "app/rebuilt_preview.h"
#include "app/salvage_report_pane.h"
#include "controls/html_message_box.h"
#include "controls/quenta_list_ctrl.h"
#include "controls/xedit_prompt.h"
#include "jobs/work_area.h"
#include "salvage/odf/document_kind.h"
#include "salvage/odf/package_repair.h"

namespace tessary {
namespace {

// Brings paths into the file list from the file dialog, from another instance and from drops, and
// takes selected rows out again. The three ways in share the duplicate check but not the treatment
// of old rows: choosing files empties a list marked by listRepaired_, while forwarded and dropped
// files join it. Folders in the work area and the reports go by row index, so a removal has to
// wipe, rename and reorder them in step with the rows.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Meaningful only for characters up to 0x7f, since the cast keeps just the low byte;
// SameListedPath rules out the others first.
char AsciiLower(QChar c) {
  const char16_t u = c.unicode();
  return static_cast<char>(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
}

// Equal when they differ at most in the case of the letters A to Z.
bool SameListedPath(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const QChar x = a[i], y = b[i];
    // Equal characters pass at once. The test for 0x7f must come before AsciiLower: U+0161 cut to
    // a byte is 0x61 and would pass for the letter a.
    if (x != y && (x.unicode() > 0x7f || y.unicode() > 0x7f || AsciiLower(x) != AsciiLower(y))) return false;
  }
  return true;
}

QString ExtensionPatterns() {
  QStringList patterns;
  for (std::string_view extension : kOpenDocumentExtensions)
    patterns.append("*" + QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size())));
  return patterns.join(' ');
}

bool NamesOpenDocument(const QString& path) {
  for (std::string_view extension : kOpenDocumentExtensions)
    if (path.contains(QLatin1String(extension.data(), static_cast<qsizetype>(extension.size())))) return true;
  return false;
}

// A cancelled dialog gives nullopt, not an empty list, so that SelectFiles can stop without
// touching the present list.
std::optional<QStringList> OpenFileDialog(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setDefaultSuffix("odg");
  dialog.setNameFilters({"Draw File (*.odg)", "OpenDocument files (" + ExtensionPatterns() + ")"});
  dialog.selectFile("*.odg");
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles();
}

// Only copies and links: the source must never delete what was dropped.
bool OfferCopyOrLink(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) return false;
  // The action is set outright instead of taking the proposed one: a drag that proposes a move but
  // also allows a copy becomes a copy. One that allows only a move is turned down.
  if (event->possibleActions() & Qt::CopyAction)
    event->setDropAction(Qt::CopyAction);
  else if (event->possibleActions() & Qt::LinkAction)
    event->setDropAction(Qt::LinkAction);
  else
    return false;
  event->accept();
  return true;
}

}  // namespace

void CMendryView::SelectFiles() {
  // The question comes before the dialog, so a refusal leaves the list, the previews and the work
  // area as they were.
  if (!NewListConfirmed()) return;
  // The dialog runs an event loop of its own, so other handlers can be called before it returns;
  // the flag is up for just that time.
  choosingFiles_ = true;
  auto chosen = fileChooser_ ? fileChooser_(this) : OpenFileDialog(this);
  choosingFiles_ = false;
  if (!chosen) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  AddChosenFiles(*chosen);
  QApplication::restoreOverrideCursor();
}

void CMendryView::AddChosenFiles(const QStringList& paths) {
  SetLogText(kListedLogText);
  ListChosenFiles(paths);
}

void CMendryView::ListChosenFiles(const QStringList& paths) {
  const std::string root = WorkAreaRoot();
  // The work area is wiped at each new choice, even when the list below keeps its rows.
  if (IsFolder(root)) ResetPreviewAndWipe(root);
  // Rows not yet repaired stay and the new paths join them. After a repair the rows go, together
  // with what was kept for them: reports, saved files and cached previews.
  if (listRepaired_) {
    ForgetShownRow();
    fileList_->removeAllRows();
    reports_.clear();
    savedFiles_.clear();
    rebuiltPreview_->ClearCache();
    listRepaired_ = false;
  }
  if (paths.isEmpty()) return;
  SetPreview(QString(), kPreviewSelectToRepair);
  ListNewFiles(paths);
}

// Select files starts a new list; repaired drawings not yet saved would go
// with the old one.
bool CMendryView::NewListConfirmed() {
  // Without a repaired list the count is taken as 0 and nothing is asked. A count of 1 gives "1
  // repaired file is", 3 gives "3 repaired files are".
  const int unsaved = listRepaired_ ? UnsavedRepairedCount() : 0;
  if (unsaved == 0) return true;
  const QString files = unsaved == 1 ? QStringLiteral("1 repaired file is") : QStringLiteral("%1 repaired files are").arg(unsaved);
  return ShowMessageBox(nullptr, files + QStringLiteral(" not saved. Start a new list anyway?"),
                        HtmlMessageBox::kQuestion) == HtmlMessageBox::IDYES;
}

void CMendryView::AddForwardedFiles(const QStringList& paths) {
  QStringList accepted;
  for (const QString& path : paths)
    if (!RefusedForListing(path)) accepted.append(path);
  // When every path was refused, the texts and the buttons stay untouched.
  if (accepted.isEmpty()) return;
  ShowListedTexts(fileList_->rowCount() == 0);
  ListNewFiles(accepted);
}

bool CMendryView::AlreadyListed(const QString& path) const {
  for (int row = 0; row < fileList_->rowCount(); ++row)
    if (SameListedPath(fileList_->rowText(row), path)) return true;
  return false;
}

// Only a file can be repaired: a folder or a path that leads nowhere is
// refused when it comes, not at the repair.
bool CMendryView::RefusedForListing(const QString& path) {
  // stat follows links: a link to a file is accepted, a link to a folder counts as a folder, and a
  // dangling link is reported as not existing.
  struct stat st {};
  QString reason;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    reason = QStringLiteral(" does not exist; it was not listed.");
  else if (S_ISDIR(st.st_mode))
    reason = QStringLiteral(" is a folder, not a drawing file; it was not listed.");
  if (reason.isEmpty()) return false;
  ShowMessageBox(nullptr, (path + reason).toHtmlEscaped(), HtmlMessageBox::kNotice);
  return true;
}

void CMendryView::ListNewFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    // Asked anew before each row is added, so a path that occurs twice in one batch is caught the
    // second time.
    if (AlreadyListed(path))
      ShowMessageBox(nullptr, path + " already exist in the list.", HtmlMessageBox::kNotice);
    else
      fileList_->addRow(path, CQuentaListCtrl::kImageNotRepaired);
  }
  // Reached also when all paths were duplicates, which is fine because the list then has rows. An
  // empty `paths` could enable the commands over an empty list; the callers here return before
  // that.
  SetFlag(repairAllowed_, true);
  repairButton_->setEnabled(true);
  removeButton_->setEnabled(true);
}

// `listWasEmpty` must be taken before the new rows are added, as the row count no longer tells
// afterwards.
void CMendryView::ShowListedTexts(bool listWasEmpty) {
  // An emptied list is a new one: a later Select files must not clear it.
  if (listWasEmpty) listRepaired_ = false;
  // Beside repaired rows the log and the preview keep the run's results.
  if (listRepaired_) return;
  SetLogText(kListedLogText);
  SetPreview(QString(), kPreviewSelectToRepair);
}

// Returns how many rows were added. Rows dropped during a run are still listed and counted, but
// the buttons and texts are left alone.
int CMendryView::AddDroppedFiles(const QStringList& paths) {
  const bool wasEmpty = fileList_->rowCount() == 0;
  int added = 0;
  for (const QString& dropped : paths) {
    const QString path = dropped.trimmed();
    // The folder test comes before the name test, so a folder called "plans.odg" is reported as a
    // folder.
    if (IsFolder(path.toStdString())) {
      RefusedForListing(path);
    } else if (!NamesOpenDocument(path)) {
      ShowMessageBox(nullptr, (path + QStringLiteral(" is not an OpenDocument file; it was not listed.")).toHtmlEscaped(),
                     HtmlMessageBox::kNotice);
    } else if (AlreadyListed(path)) {
      ShowMessageBox(nullptr, path + " already exist in the list.", HtmlMessageBox::kNotice);
    } else {
      fileList_->addRow(path, CQuentaListCtrl::kImageNotRepaired);
      ++added;
    }
  }
  // Dropped files can be repaired at once, as chosen ones can, unless a run
  // holds the commands.
  if (added == 0 || !selectAllowed_ || RunningFlag().load() != 0) return added;
  SetFlag(repairAllowed_, true);
  repairButton_->setEnabled(true);
  removeButton_->setEnabled(true);
  ShowListedTexts(wasEmpty);
  return added;
}

void CMendryView::dragEnterEvent(QDragEnterEvent* event) {
  if (!OfferCopyOrLink(event)) event->ignore();
}

void CMendryView::dragMoveEvent(QDragMoveEvent* event) {
  if (!OfferCopyOrLink(event)) event->ignore();
}

void CMendryView::dropEvent(QDropEvent* event) {
  if (!OfferCopyOrLink(event)) {
    event->ignore();
    return;
  }
  // Web links are passed over without a message; if no local file remains, AddDroppedFiles gets an
  // empty list and changes nothing.
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  AddDroppedFiles(paths);
}

void CMendryView::RemoveFiles() {
  const QList<int> selected = fileList_->selectedRows();
  if (selected.isEmpty()) {
    ShowMessageBox(nullptr, "No file(s) selected to remove.", HtmlMessageBox::kNotice);
    return;
  }
  // Taken before any row goes, because a folder's name is worked out from the whole list and the
  // row's index in it.
  const std::vector<std::string> oldRows = FileRowPaths();
  std::vector<std::string> folders;
  for (int row : selected) folders.push_back(FileFolderPath(oldRows, static_cast<std::size_t>(row)));
  ResetPreviewAndWipe(folders);
  for (const std::string& folder : folders) WipeFolder(StandInFolder(folder));  // a few blank pictures
  // Removed from the back so that the indexes still to come stay valid: with rows 1 and 3
  // selected, removing 1 first would turn 3 into 2. This relies on selectedRows() being in
  // ascending order.
  for (auto it = selected.crbegin(); it != selected.crend(); ++it) fileList_->removeRow(*it);

  // Old indexes of the rows that stay, in their new order: removing row 1 of four gives 0, 2, 3,
  // so old row 2 now answers to index 1.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < oldRows.size(); ++i)
    if (!selected.contains(static_cast<int>(i))) kept.push_back(i);
  RenameMovedFileFolders(oldRows, kept);
  KeepReportsOf(kept);

  if (fileList_->rowCount() > 0) {
    SetPreview(QString(), static_cast<int>(PreviewState::SelectToSee));
    return;
  }
  // With the last row gone the view returns to its starting state: empty work area, no
  // destination, commands off and the first instructions.
  ResetPreviewAndWipe(WorkAreaRoot());
  destinationField_->setWindowText(QString());
  EnableDestinationControls(false);
  SetFlag(repairAllowed_, false);
  repairButton_->setEnabled(false);
  removeButton_->setEnabled(false);
  SetPreview(QString(), kPreviewNoFiles);
  SetLogText(kStartLogText);
  SetInstruction(Instruction::T1, true);
}

}  // namespace tessary
