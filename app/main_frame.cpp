// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <utility>

#include "app/artwork.h"
#include "app/command_ids.h"
#include "app/control_ids.h"
#include "app/help_viewer.h"
#include "app/maker_settings.h"
#include "app/mendry_view.h"
#include "app/message_box.h"
#include "app/search_run.h"
#include "controls/about_dlg.h"
#include "controls/html_message_box.h"
#include "controls/splash_screen_ex.h"
#include "controls/url_opener.h"
#include "jobs/work_area.h"

namespace tessary {
namespace {

// Builds the window around the view and turns menu, toolbar and key actions into calls on that
// view. Actions carry a command id and meet in OnCommand, while the view's flags come back through
// commandFlagsChanged to enable or grey them. Files from outside wait in pendingFiles_ until the
// view is free. Closing first asks the view and runningFlag_ whether work is going on, then the
// user, and then stops the workers and wipes the work folders.
constexpr int kDefaultVisualStyle = 215;
constexpr int kToolbarImage = 48;
constexpr int kLogoWidth = 250;
constexpr int kPendingPollMs = 200;

QSettings AppSettings() { return QSettings(QStringLiteral("Tessary"), QStringLiteral("Tessary")); }

// Cuts one square cell out of the strip. Index 2 takes the pixels from x = 96 and needs a strip at
// least 144 wide; a shorter or null strip gives the style's own icon.
QIcon ToolbarIcon(int index, QStyle::StandardPixmap fallback, const QStyle* style) {
  const QPixmap strip = Artwork(338);
  if (strip.width() >= (index + 1) * kToolbarImage)
    return QIcon(strip.copy(index * kToolbarImage, 0, kToolbarImage, kToolbarImage));
  return style->standardIcon(fallback);
}

}  // namespace

// The order matters. CreateMenus fills actions_, from which CreateToolBar and UpdateCommandStates
// take their actions; the status pane and logo must exist before the view reports hover texts or a
// resize arrives. The view registers itself through SetMainView while it is being constructed.
CMainFrame::CMainFrame(bool showSplash, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tessary - v1.0"));
  setMinimumSize(650, 450);
  if (showSplash) {
    auto* splash = new CSplashScreenEx(this, QString(), 2000,
                                       CSplashScreenEx::FadeIn | CSplashScreenEx::FadeOut |
                                           CSplashScreenEx::DropShadow | CSplashScreenEx::CenterOnScreen);
    splash->setPicture(Artwork(319), QColor(255, 0, 255));
    splash->showSplash();
  }
  ApplyVisualStyle(AppSettings().value(QStringLiteral("ApplicationLook"), kDefaultVisualStyle).toInt());
  CreateMenus();
  CreateToolBar();
  CreateStatusPanes();
  CreateShortcuts();
  CreateLogoLink();

  auto* view = new CMendryView(this);
  setCentralWidget(view);
  connect(view, &CMendryView::commandFlagsChanged, this, &CMainFrame::UpdateCommandStates);
  // The view changed its flags in its constructor, before the connection above existed, so the
  // first update is made by hand.
  UpdateCommandStates();

  // Sets just the interval; ListPendingFiles starts the timer when files have to wait.
  pendingTimer_.setInterval(kPendingPollMs);
  connect(&pendingTimer_, &QTimer::timeout, this, &CMainFrame::ListPendingFiles);
}

// Members such as runningFlag_ are destroyed before the base class deletes the child view, so the
// view's own destructor would stop the workers too late.
CMainFrame::~CMainFrame() {
  // The runs use RunningFlag and the view; let them end while both exist.
  if (mainView_) mainView_->StopWorkers();
}

// The map entry is what the toolbar, UpdateCommandStates and Action() look up. Using an id twice
// would replace the entry while the earlier action stays connected, so ids must differ, as the key
// commands' do.
QAction* CMainFrame::AddCommand(int id, const QString& text) {
  auto* action = new QAction(text, this);
  action->setObjectName(QStringLiteral("command%1").arg(id));
  action->setData(id);
  connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  actions_.insert(id, action);
  return action;
}

void CMainFrame::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // Each item shows the keys that do its command (CreateShortcuts).
  file->addAction(AddCommand(kCmdSelectFiles, QStringLiteral("&Select File(s)\tCtrl+O")));
  file->addAction(AddCommand(kCmdSearchDisk, QStringLiteral("Search a disk or image…")));
  file->addSeparator();
  file->addAction(AddCommand(kCmdRemoveFiles, QStringLiteral("&Remove File(s)")));
  file->addAction(AddCommand(kCmdRepairFiles, QStringLiteral("&Repair File(s)")));
  file->addSeparator();
  file->addAction(AddCommand(kCmdBrowseFolder, QStringLiteral("Browse folder")));
  file->addAction(AddCommand(kCmdSaveFiles, QStringLiteral("Save file(s)\tCtrl+S")));
  file->addSeparator();
  file->addAction(AddCommand(kCmdExit, QStringLiteral("E&xit")));
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(AddCommand(kCmdAbout, QStringLiteral("&About Tessary")));
  help->addSeparator();
  help->addAction(AddCommand(kCmdHelp, QStringLiteral("Software Help\tF1")));
  help->addAction(AddCommand(kCmdWebPage, QStringLiteral("Visit Software WebPage")));
  // A second refresh besides commandFlagsChanged, so the items are right whenever the menu opens.
  connect(file, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
}

// Needs the actions from CreateMenus, since a missing id would give a null action.
void CMainFrame::CreateToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Standard"));
  bar->setObjectName(QStringLiteral("Standard"));
  bar->setMovable(false);
  bar->setIconSize(QSize(kToolbarImage, kToolbarImage));
  const struct {
    int id;
    QStyle::StandardPixmap fallback;
  } buttons[] = {
      {kCmdSelectFiles, QStyle::SP_DialogOpenButton}, {kCmdRemoveFiles, QStyle::SP_TrashIcon},
      {kCmdRepairFiles, QStyle::SP_BrowserReload},    {kCmdBrowseFolder, QStyle::SP_DirOpenIcon},
      {kCmdSaveFiles, QStyle::SP_DialogSaveButton},   {kCmdHelp, QStyle::SP_DialogHelpButton},
      {kCmdAbout, QStyle::SP_MessageBoxInformation},
  };
  // The position in the table is also the cell in the picture strip: Select takes cell 0 and About
  // cell 6. Moving a row therefore changes the icons too.
  int index = 0;
  for (const auto& button : buttons) {
    QAction* action = actions_.value(button.id);
    action->setIcon(ToolbarIcon(index++, button.fallback, style()));
    bar->addAction(action);
  }
}

void CMainFrame::CreateStatusPanes() {
  statusPane_ = new QLabel(this);
  statusPane_->setObjectName(ids::kStatusPane);
  // Set before the first SetStatusText, which shortens the text to this width.
  statusPane_->setFixedWidth(500);
  statusPane_->setTextFormat(Qt::PlainText);
  SetStatusText(QStringLiteral("Tessary"));
  statusBar()->addWidget(statusPane_);
  // Lock-key states are not readable here, so the indicators stay greyed.
  for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
    auto* label = new QLabel(QString::fromLatin1(indicator), this);
    label->setEnabled(false);
    statusBar()->addPermanentWidget(label);
  }
}

// The keys get actions and ids of their own, which UpdateCommandStates does not touch. They stay
// enabled, so OnCommand has to check the view's flags for them.
void CMainFrame::CreateShortcuts() {
  const struct {
    int id;
    QKeySequence keys;
  } shortcuts[] = {{kCmdFileNew, QKeySequence(Qt::CTRL | Qt::Key_N)},
                   {kCmdFileOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
                   {kCmdFileSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
                   {kCmdHelpKey, QKeySequence(Qt::Key_F1)}};
  for (const auto& shortcut : shortcuts) {
    QAction* action = AddCommand(shortcut.id, QString());
    action->setShortcut(shortcut.keys);
    // The action is in no menu or toolbar; adding it to the window is what makes its key work.
    addAction(action);
  }
}

// A plain child of the window outside its layout: resizeEvent places it and eventFilter gives it
// its hover text and click.
void CMainFrame::CreateLogoLink() {
  logoLink_ = new QLabel(this);
  logoLink_->setObjectName(ids::kLogoLink);
  logoLink_->setAccessibleName(QStringLiteral("Tessary"));
  const QPixmap logo = Artwork(330);
  if (logo.isNull())
    logoLink_->setText(QStringLiteral("Tessary"));
  else
    logoLink_->setPixmap(logo);
  logoLink_->setAlignment(Qt::AlignCenter);
  logoLink_->setCursor(Qt::PointingHandCursor);
  logoLink_->setMouseTracking(true);
  logoLink_->installEventFilter(this);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Keeps 5 pixels free at the right edge: a window 650 wide puts the logo at 400 to 644. Raising
  // it keeps it above the bars it overlaps.
  logoLink_->setGeometry(width() - kLogoWidth, 28, 245, 50);
  logoLink_->raise();
}

// The events are watched and still passed on to the label. The home page is read at the click, so
// a changed setting counts without a restart.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == logoLink_) {
    if (event->type() == QEvent::MouseMove) SetStatusText(QStringLiteral("Tessary"));
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      openTarget(ReadMakerInfo().homePage);
  }
  return QMainWindow::eventFilter(watched, event);
}

QString CMainFrame::StatusText() const { return statusText_; }

// Hover texts may hold several lines (log, instructions); pane 0 keeps one
// line so that the status bar, and with it every control, never moves.
void CMainFrame::SetStatusText(const QString& text) {
  static const QRegularExpression lineEnd(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
  // Keeps the part before the first line break, so "one\ntwo" gives "one" and a text that begins
  // with a break gives an empty line. StatusText returns this unshortened.
  statusText_ = text.section(lineEnd, 0, 0);
  const int room = statusPane_->contentsRect().width();
  statusPane_->setText(statusPane_->fontMetrics().elidedText(statusText_, Qt::ElideRight, room));
}

// Remove shares the Repair flag, and Browse folder shares the Save flag. Without a view the six
// commands are greyed.
void CMainFrame::UpdateCommandStates() {
  const bool select = mainView_ && mainView_->SelectAllowed();
  const bool repair = mainView_ && mainView_->RepairAllowed();
  const bool save = mainView_ && mainView_->SaveAllowed();
  actions_.value(kCmdSelectFiles)->setEnabled(select);
  actions_.value(kCmdSearchDisk)->setEnabled(select);
  actions_.value(kCmdRemoveFiles)->setEnabled(repair);
  actions_.value(kCmdRepairFiles)->setEnabled(repair);
  actions_.value(kCmdBrowseFolder)->setEnabled(save);
  actions_.value(kCmdSaveFiles)->setEnabled(save);
}

// While the view is busy the command is dropped, exit included. Select, search and save are
// checked against their flags here; remove, repair and browse rely on their greyed actions.
void CMainFrame::OnCommand(int id) {
  CMendryView* view = mainView_;
  if (view && view->Busy()) return;
  switch (id) {
    case kCmdSelectFiles:
    case kCmdFileNew:
    case kCmdFileOpen:
      if (view && view->SelectAllowed()) view->SelectFiles();
      break;
    case kCmdSearchDisk:
      if (view && view->SelectAllowed()) view->SearchDiskOrImage();
      break;
    case kCmdRemoveFiles:
      if (view) view->RemoveFiles();
      break;
    case kCmdRepairFiles:
      if (view) view->RepairFiles();
      break;
    case kCmdBrowseFolder:
      if (view) view->BrowseFolder();
      break;
    case kCmdSaveFiles:
    case kCmdFileSave:
      if (view && view->SaveAllowed()) view->SaveFiles();
      break;
    case kCmdAbout:
      ShowAbout();
      break;
    case kCmdHelp:
    case kCmdHelpKey:
      ShowHelp();
      break;
    case kCmdWebPage:
      // Override cursors stack, so this needs its matching restore after the call.
      QApplication::setOverrideCursor(Qt::WaitCursor);
      openTarget(ReadMakerInfo().productPage);
      QApplication::restoreOverrideCursor();
      break;
    case kCmdExit:
      close();
      break;
    default:
      break;
  }
}

void CMainFrame::ApplyVisualStyle(int style) {
  // One fixed look; the choice is still kept from one run to the next.
  visualStyle_ = style;
  AppSettings().setValue(QStringLiteral("ApplicationLook"), style);
}

void CMainFrame::ShowHelp() {
  const QString guide = HelpGuideFolder();
  if (!QFileInfo::exists(guide + QStringLiteral("/index.html"))) {
    ShowMessageBox(nullptr, QStringLiteral("Tessary help file not found, please re-install the software. "),
                   HtmlMessageBox::kNotice);
    return;
  }
  // The viewer is kept between calls and placed just once, so it stays where the user moved it.
  // The QPointer turns null if the viewer is deleted, and a new one is then made.
  if (!helpViewer_) {
    helpViewer_ = new CHelpViewer(guide, this);
    helpViewer_->PlaceOver(frameGeometry(), screen() ? screen()->availableGeometry() : QRect());
  }
  helpViewer_->show();
  helpViewer_->raise();
  helpViewer_->activateWindow();
}

void CMainFrame::ShowAbout() {
  const MakerInfo maker = ReadMakerInfo();
  CAboutDlg dialog({QStringLiteral("Tessary"), maker.homePage, maker.supportMail, maker.salesMail, maker.notice,
                    QStringLiteral("Free software under the GNU General\nPublic License, version 2 or later\n"
                                   "(GPL-2.0-or-later), with no warranty."),
                    Artwork(327), Artwork(359)},
                   this);
  dialog.exec();
}

void CMainFrame::OpenFiles(const QStringList& files) {
  // A second start without files only brings this window to the front.
  if (!files.isEmpty()) {
    // Queued even when the view is free, so files that were already waiting are listed first.
    pendingFiles_.append(files);
    ListPendingFiles();
  }
  if (isMinimized()) showMaximized();
  raise();
  activateWindow();
}

// Tries to hand the queue to the view. It needs selecting to be allowed, no run, no active worker,
// no busy work and no open file choice; otherwise the timer calls again 200 ms later.
void CMainFrame::ListPendingFiles() {
  const bool free = mainView_ && mainView_->SelectAllowed() && runningFlag_.load() == 0 &&
                    !mainView_->WorkerActive() && !mainView_->Busy() && !mainView_->ChoosingFiles();
  if (!free) {
    if (!pendingFiles_.isEmpty()) pendingTimer_.start();
    return;
  }
  pendingTimer_.stop();
  if (pendingFiles_.isEmpty()) return;
  // The queue is emptied before the call, so a nested OpenFiles cannot list the same files twice.
  mainView_->AddForwardedFiles(std::exchange(pendingFiles_, {}));
}

// The checks go from refusal without a word, through a notice, to the question. Nothing is stopped
// or deleted before the user has said yes.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (mainView_ && mainView_->Busy()) {
    event->ignore();
    return;
  }
  if (isMinimized()) showMaximized();
  if (runningFlag_.load() == 1) {
    ShowMessageBox(nullptr, QStringLiteral("Please stop the running process before closing the application."),
                   HtmlMessageBox::kNotice);
    event->ignore();
    return;
  }
  // An answer other than IDYES keeps the window open.
  if (ShowMessageBox(nullptr, QStringLiteral("Do you really want to exit?"), HtmlMessageBox::kQuestion) !=
      HtmlMessageBox::IDYES) {
    event->ignore();
    return;
  }
  if (mainView_) {
    // The workers end first, so that no run uses the folders while they are being deleted.
    mainView_->StopWorkers();
    mainView_->ResetPreviewAndWipe(std::vector{WorkAreaRoot(), CarveFolderRoot()});
  }
  // Notices left open by ended runs go with the window.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<HtmlMessageBox*>(window); box && !box->isQuestion()) box->close();
  event->accept();
}

}  // namespace tessary
