// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/work_controls.h"
#include "jobs/run_view.h"
#include "salvage/zip/entry_record.h"
#include "salvage/file_salvage.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QTreeWidget;

namespace tessary {

class CEstProgressCtrl;
class CMainFrame;
class CPictureBox;
class CQuentaListCtrl;
class CSalvageReportPane;
class CRebuiltPreview;
class CXEditPrompt;
class UiRunView;

inline const QColor kBodyColour{252, 230, 154};
inline const QColor kLogBlack{0, 0, 0};
inline const QColor kLogGreen{0, 153, 0};
inline const QColor kLogRed{255, 0, 0};
inline const QColor kLogAmber{191, 112, 0};

inline const QString kStartLogText = QStringLiteral("Click Select files to select .odg file(s) to repair....");
inline const QString kListedLogText = QStringLiteral("Select .odg file(s) to Repair....");

// Preview pane states set by the view itself (the runs use PreviewState).
enum PreviewStateId : int { kPreviewNoFiles = 0, kPreviewSelectToRepair = 1, kPreviewRepairing = 2 };

// The one view of the main frame: every control of the work, their layout,
// the background artwork, the file list commands, the work commands and the
// worker runs.
class CMendryView : public QWidget {
  Q_OBJECT

 public:
  // Chooses files to add: nullopt when cancelled. Tests replace the dialog.
  using FileChooser = std::function<std::optional<QStringList>(QWidget* owner)>;
  // Chooses a destination folder: empty when cancelled.
  using FolderChooser = std::function<QString(QWidget* owner)>;
  // Chooses a disk image or a device to search: empty when cancelled.
  using SourceChooser = std::function<QString(QWidget* owner)>;

  explicit CMendryView(CMainFrame* frame);
  ~CMendryView() override;

  bool SelectAllowed() const { return selectAllowed_; }
  bool RepairAllowed() const { return repairAllowed_; }
  bool SaveAllowed() const { return saveAllowed_; }
  bool ListRepaired() const { return listRepaired_; }
  void SetCommandAllowed(Command command, bool allowed);

  // File list management.
  void SelectFiles();
  // Select files: a repaired list and the work area make way for the new one.
  void AddChosenFiles(const QStringList& paths);
  // Files handed over from outside are appended: repaired rows and the work
  // area stay. Already listed files are reported as Select files does; a
  // folder or a path that does not exist is refused with a message.
  void AddForwardedFiles(const QStringList& paths);
  // Drawings dropped on the window; a file already listed, a folder or a file
  // that is not an OpenDocument file is refused with a message.
  int AddDroppedFiles(const QStringList& paths);
  // True while the Select files dialog is open: files handed over meanwhile
  // wait, so that the new list does not sweep them away.
  bool ChoosingFiles() const { return choosingFiles_; }
  // Repaired rows whose drawing has not been saved since their repair.
  int UnsavedRepairedCount() const;
  // The save run saved the drawings of these listed files.
  void FilesSaved(const QStringList& paths);
  void RemoveFiles();
  // Search a disk or image…: reads the chosen image or device on a worker,
  // as a repair runs, and lists each document it finds as Select files would.
  void SearchDiskOrImage();

  // Work commands.
  void RepairFiles();
  void SaveFiles();
  void BrowseFolder();
  void StopRun();
  void ExitApp();

  // Deletes a folder of the work area; tests watch it.
  using FolderWiper = std::function<void(const std::string& folder)>;

  void SetFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }
  void SetFolderWiper(FolderWiper wiper) { folderWiper_ = std::move(wiper); }
  void SetFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
  void SetSourceChooser(SourceChooser chooser) { sourceChooser_ = std::move(chooser); }

  // True while a worker run has not returned yet.
  bool WorkerActive() const;
  // Lets every run end (calls do nothing, questions answer No) and joins it.
  void StopWorkers();
  // True while the work area is being wiped; no command may start then.
  bool Busy() const { return busy_; }
  // Blanks the preview and wipes the folders off this thread; returns when
  // they are gone, showing meanwhile that the program is busy.
  void ResetPreviewAndWipe(const std::vector<std::string>& folders);
  void ResetPreviewAndWipe(const std::string& folder);

  // View operations; user-interface thread only (workers go through UiRunView).
  void AppendLog(const QString& text, const QColor& colour);
  void SetLogText(const QString& text);
  void EnableDestinationControls(bool enabled);
  void ShowProgressControls(bool fileProgress, bool totalProgress);
  void SetInstruction(Instruction id, bool boldPreview = false);
  void SetPreview(const QString& picturePath, int state);
  // A preview state set by a run: a selected row keeps showing its own file,
  // else the pane takes the state and no row is shown any longer.
  void ShowRunPreview(const QString& picturePath, int state);
  void EnableControl(Control control, bool enabled);
  void ShowControl(Control control, bool shown);
  QWidget* ControlWidget(Control control) const;
  void Relayout();

  int FileRowCount() const;
  QString FileRowText(int row) const;
  int FileRowData(int row) const;
  void SetFileRowData(int row, int data);
  void ReplaceFileRow(int row, const QString& text, int image);
  std::vector<std::string> FileRowPaths() const;

  void ClearScanList();
  void AddScanRow(const EntryRecord& record);
  std::size_t ScanRowCount() const { return scanRecords_.size(); }
  EntryRecord ScanRow(std::size_t row) const;
  // Replaces the hidden scan list with `records`.
  void ShowScanList(const std::vector<EntryRecord>& records);

  void SetProgressRange(ProgressBar bar, int lower, int upper);
  void SetProgressPos(ProgressBar bar, int pos);

  QString DestinationText() const;
  bool ExtractMediaTicked() const;

  // The preview lookup for a row of the file list (WM_FILE_LIST_SELECT); a
  // repaired row also shows what came back of its file.
  void OnFileListSelect(int row);

  // What the salvage of a row's file brought back (from the repair run).
  void SalvageReported(int row, const SalvageReport& report);
  CSalvageReportPane* ReportPane() const { return reportPane_; }
  // With LibreOffice on PATH: shows the selected row's rebuilt drawing, rendered
  // in the background, in place of its stored thumbnail (and back again).
  void ToggleRebuiltPreview();

 signals:
  // A command flag changed; the frame refreshes its menu and toolbar.
  void commandFlagsChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void SetStartState();
  void SetTabOrder();
  QPushButton* CreateButton(const char* name, const QString& text, const QString& tip, int picture, QSize size);
  QLabel* CreateLabel(const QString& text, const QFont& font);
  void WatchHover(QWidget* widget);
  void ApplyListWatermark(QSize size);
  void SetFlag(bool& flag, bool value);
  // Select files without its log text: a repaired list and the work area
  // make way, then `paths` are listed.
  void ListChosenFiles(const QStringList& paths);
  void ListNewFiles(const QStringList& paths);
  // The search has ended: the controls are as before it, with `found` listed.
  void SearchEnded(const QStringList& found, bool destinationWasEnabled);
  bool AlreadyListed(const QString& path) const;
  bool RefusedForListing(const QString& path);
  bool NewListConfirmed();
  // Report and preview follow the selected rows: the one shown stays while
  // selected, else another selected row is shown, else none.
  void FollowSelection();
  void OnRowReported(int row);
  void ForgetShownRow();
  void ShowListedTexts(bool listWasEmpty);
  void ShowReportPane(bool shown);
  void OfferRebuiltPreview(bool offered);
  void OnRebuiltRendered(const QString& key, const QString& picturePath);
  void OnRebuiltFailed(const QString& key);
  QString RebuiltKey(int row) const;
  // Keeps the reports of the rows that stay, under their new indexes.
  void KeepReportsOf(const std::vector<std::size_t>& keptOldRows);
  std::atomic<int>& RunningFlag();
  void StartWorker(std::function<void()> run);
  void ReapWorkers();

  CMainFrame* frame_;
  QFont textFont_;
  QFont headingFont_;

  CQuentaListCtrl* fileList_ = nullptr;
  QPushButton* selectButton_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QPushButton* repairButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  QLabel* locationLabel_ = nullptr;
  CPictureBox* previewPane_ = nullptr;
  CSalvageReportPane* reportPane_ = nullptr;
  QPushButton* rebuiltButton_ = nullptr;
  CRebuiltPreview* rebuiltPreview_ = nullptr;
  int selectedRow_ = -1;
  bool showingRebuilt_ = false;
  QTextEdit* logPane_ = nullptr;
  QTextEdit* instructionPane_ = nullptr;
  CXEditPrompt* destinationField_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QLabel* previewLabel_ = nullptr;
  QTreeWidget* scanList_ = nullptr;
  QCheckBox* extractMedia_ = nullptr;
  QLabel* fileProgressLabel_ = nullptr;
  QLabel* totalProgressLabel_ = nullptr;
  CEstProgressCtrl* fileProgress_ = nullptr;
  CEstProgressCtrl* totalProgress_ = nullptr;

  bool selectAllowed_ = false;
  bool repairAllowed_ = false;
  bool saveAllowed_ = false;
  bool listRepaired_ = false;

  std::vector<EntryRecord> scanRecords_;
  struct RowReport {
    QString path;
    SalvageReport report;
  };
  std::map<int, RowReport> reports_;
  QSize watermarkSize_;

  FileChooser fileChooser_;
  FolderChooser folderChooser_;
  SourceChooser sourceChooser_;
  FolderWiper folderWiper_;
  bool busy_ = false;
  bool choosingFiles_ = false;
  bool replacingRow_ = false;
  QSet<QString> savedFiles_;

  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::unique_ptr<UiRunView> runView_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace tessary
