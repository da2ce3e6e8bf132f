// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <atomic>

class QAction;
class QLabel;

namespace tessary {

class CHelpViewer;
class CMendryView;

// The main window: menu bar, toolbar, status bar and logo link around the one
// view; routes the commands to the view and runs the close sequence.
class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(bool showSplash = false, QWidget* parent = nullptr);
  ~CMainFrame() override;

  CMendryView* MainView() const { return mainView_; }
  void SetMainView(CMendryView* view) { mainView_ = view; }

  // 1 while a repair or save run is active; clearing it asks the run to stop.
  std::atomic<int>& RunningFlag() { return runningFlag_; }

  // The first line of the last hover text; pane 0 shows it elided to fit.
  QString StatusText() const;
  QAction* Action(int commandId) const { return actions_.value(commandId); }
  int VisualStyle() const { return visualStyle_; }

 public slots:
  void SetStatusText(const QString& text);
  // Lists files given on the command line or handed over by a second
  // instance (AddForwardedFiles). While a run holds the commands they wait
  // and are listed when it has ended.
  void OpenFiles(const QStringList& files);
  // Enables the menu items and toolbar buttons from the view's flags.
  void UpdateCommandStates();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddCommand(int id, const QString& text);
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusPanes();
  void CreateShortcuts();
  void CreateLogoLink();
  void ApplyVisualStyle(int style);
  void OnCommand(int id);
  void ShowHelp();
  void ShowAbout();
  void ListPendingFiles();

  CMendryView* mainView_ = nullptr;
  std::atomic<int> runningFlag_{0};
  QMap<int, QAction*> actions_;
  QLabel* statusPane_ = nullptr;
  QString statusText_;
  QLabel* logoLink_ = nullptr;
  int visualStyle_ = 215;
  QStringList pendingFiles_;
  QTimer pendingTimer_;
  QPointer<CHelpViewer> helpViewer_;
};

}  // namespace tessary
