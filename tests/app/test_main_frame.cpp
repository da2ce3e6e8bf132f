// SPDX-License-Identifier: GPL-2.0-or-later
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "app/control_ids.h"
#include "app/single_instance_guard.h"
#include "app/startup_options.h"
#include "app_test_support.h"
#include "controls/html_message_box.h"
#include "controls/url_opener.h"
#include "jobs/work_area.h"

using namespace tessary;

namespace {

// Drives a complete main frame through its menus, toolbar, shortcuts and close handling, and
// compares the results with fixed texts and command numbers. Every test starts with a fresh
// temporary folder, message recorder and frame. The recorder keeps the text of each message box
// and gives the answer set beforehand, so an answer must be set before the action that asks.
// Commands are looked up by number and triggered directly, or reached by key presses, which need
// an active window. The instance guard and the startup options are tested as separate objects,
// without going through the frame.
QStringList Entries(QMenu* menu) {
  QStringList entries;
  for (QAction* a : menu->actions()) entries.append(a->isSeparator() ? "-" : a->text());
  return entries;
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void captionAndMinimumSize();
  void menuTexts();
  void toolbarOrder();
  void statusBarPanes();
  void logoLinkPlacedAndHovered();
  void shortcutsFollowTheFlags();
  void menuKeysDoTheirItems();
  void closeRefusedWhileRunning();
  void closeAnsweredNoKeepsEverything();
  void closeFromMinimisedRestoresFirst();
  void closeAnsweredYesWipesTheWorkArea();
  void helpFileMissing();
  void webPageOpensThroughTheDesktop();
  void visualStyleIsKept();
  void secondInstanceIsRefused();
  void startupOptions_data();
  void startupOptions();

 private:
  // Members are destroyed in reverse order of declaration, so the frame would go first and the
  // folder last even without cleanup(). Keep this order.
  std::unique_ptr<test::PrivateTemp> temp_;
  std::unique_ptr<test::MessageRecorder> messages_;
  std::unique_ptr<CMainFrame> frame_;
};

// QTest calls this before each test and also before each data row, so every row of startupOptions
// gets a frame too. The frame comes last so that the folder and the recorder are already in place
// while it is built.
void MainFrameTest::init() {
  temp_ = std::make_unique<test::PrivateTemp>();
  messages_ = std::make_unique<test::MessageRecorder>();
  frame_ = test::MakeFrame();
}

// Runs after each test, even a failed one, and takes things down in the reverse order of init().
void MainFrameTest::cleanup() {
  frame_.reset();
  messages_.reset();
  temp_.reset();
}

void MainFrameTest::captionAndMinimumSize() {
  QCOMPARE(frame_->windowTitle(), QString("Tessary - v1.0"));
  QCOMPARE(frame_->minimumSize(), QSize(650, 450));
  // Asks for less than the minimum; Qt raises the size to 650 by 450 instead of refusing the call.
  frame_->resize(300, 200);
  QVERIFY(frame_->width() >= 650 && frame_->height() >= 450);
}

void MainFrameTest::menuTexts() {
  const QList<QAction*> menus = frame_->menuBar()->actions();
  QCOMPARE(menus.size(), 2);
  QCOMPARE(menus[0]->text(), QString("&File"));
  QCOMPARE(menus[1]->text(), QString("&Help"));
  // The part after a tab is what the menu shows in its key column. It is only text and binds no
  // key, which is why menuKeysDoTheirItems compares it with the real shortcuts.
  QCOMPARE(Entries(menus[0]->menu()),
           (QStringList{"&Select File(s)\tCtrl+O", "Search a disk or image…", "-", "&Remove File(s)", "&Repair File(s)",
                        "-", "Browse folder", "Save file(s)\tCtrl+S", "-", "E&xit"}));
  QCOMPARE(Entries(menus[1]->menu()),
           (QStringList{"&About Tessary", "-", "Software Help\tF1", "Visit Software WebPage"}));
  QCOMPARE(menus[0]->menu()->actions()[0], frame_->Action(32773));
  // Separators count as actions as well: three of them and six other items come before Exit, which
  // gives it index 9.
  QCOMPARE(menus[0]->menu()->actions()[9], frame_->Action(57665));
}

void MainFrameTest::toolbarOrder() {
  auto* bar = frame_->findChild<QToolBar*>("Standard");
  QVERIFY(bar);
  QCOMPARE(bar->windowTitle(), QString("Standard"));
  QCOMPARE(bar->iconSize(), QSize(48, 48));
  QList<int> order;
  // An action that carries no number, such as a separator, would appear as 0, so the expected list
  // also shows that the bar has none.
  for (QAction* a : bar->actions()) order.append(a->data().toInt());
  QCOMPARE(order, (QList<int>{32773, 32774, 32775, 32802, 32804, 32788, 32785}));
}

void MainFrameTest::statusBarPanes() {
  auto* pane = frame_->statusBar()->findChild<QLabel*>(ids::kStatusPane);
  QVERIFY(pane);
  QCOMPARE(pane->text(), QString("Tessary"));
  QCOMPARE(pane->width(), 500);
  QStringList indicators;
  // The text pane is a label too and is skipped, which leaves the key indicators in the order they
  // were created.
  for (QLabel* l : frame_->statusBar()->findChildren<QLabel*>())
    if (l != pane) indicators.append(l->text());
  QCOMPARE(indicators, (QStringList{"CAP", "NUM", "SCRL"}));
}

void MainFrameTest::logoLinkPlacedAndHovered() {
  auto* logo = frame_->findChild<QLabel*>(ids::kLogoLink);
  QVERIFY(logo);
  // The position follows the frame's width: at 650 the logo runs from x = 400 to 645, leaving 5
  // pixels to the right edge.
  QCOMPARE(logo->geometry(), QRect(frame_->width() - 250, 28, 245, 50));
  QCOMPARE(logo->cursor().shape(), Qt::PointingHandCursor);
  // Cleared first, so the text found afterwards can only have been set by the mouse move.
  frame_->SetStatusText(QString());
  // Sent straight to the label, so the test doesn't depend on where the real pointer is.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), logo->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(logo, &move);
  QCOMPARE(frame_->StatusText(), QString("Tessary"));
}

void MainFrameTest::shortcutsFollowTheFlags() {
  CMendryView* view = frame_->MainView();
  int dialogs = 0;
  // Stands in for the file dialog: it counts the calls and returns no list, so nothing is added
  // and no window blocks the test.
  view->SetFileChooser([&](QWidget*) {
    ++dialogs;
    return std::optional<QStringList>();
  });
  frame_->activateWindow();
  // Qt delivers shortcuts only to the active window, so keys sent before this point could be lost.
  QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
  QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
  QTest::keyClick(frame_.get(), Qt::Key_O, Qt::ControlModifier);
  // Ctrl+N and Ctrl+O both lead to the file chooser, hence two calls from two different keys.
  QCOMPARE(dialogs, 2);
  view->SetCommandAllowed(Command::Select, false);
  QTest::keyClick(frame_.get(), Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(dialogs, 2);

  QTest::keyClick(frame_.get(), Qt::Key_S, Qt::ControlModifier);  // Save not allowed yet
  // The wait comes before the check, so that a run started by the key would have had time to leave
  // its message.
  QVERIFY(test::WaitForRuns(view));
  QVERIFY(messages_->Texts().isEmpty());
  view->SetCommandAllowed(Command::Save, true);
  QTest::keyClick(frame_.get(), Qt::Key_S, Qt::ControlModifier);
  QVERIFY(test::WaitForRuns(view));
  // The same key now gets an answer, which shows that the flag alone kept it silent before.
  QCOMPARE(messages_->Texts(), QStringList{"Please select a valid folder path.<br>No destination folder is given."});
}

// A key a menu item shows is one that does that item's command: pressed, it
// reaches the same operation of the view.
void MainFrameTest::menuKeysDoTheirItems() {
  // Maps a menu item's number to the action numbers that count as the same operation. An item that
  // shows a key but has no entry here fails, because its list is empty.
  const QMap<int, QList<int>> sameOperation = {{32773, {32773, 57600, 57601}}, {32804, {32804, 57603}},
                                               {32788, {32788, 57670}}};
  int shown = 0;
  for (QAction* menu : frame_->menuBar()->actions()) {
    for (QAction* item : menu->menu()->actions()) {
      // "&Select File(s)\tCtrl+O" gives "Ctrl+O"; an item without a tab gives an empty string and
      // is passed over.
      const QString keys = item->text().section('\t', 1);
      if (keys.isEmpty()) continue;
      ++shown;
      QList<int> doers;
      // Gathers every action in the frame bound to that key, not just the first, because a second
      // one with another operation would make the key ambiguous.
      for (QAction* action : frame_->findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(keys)) doers.append(action->data().toInt());
      QVERIFY2(!doers.isEmpty(), qPrintable(item->text()));
      for (int id : doers)
        QVERIFY2(sameOperation.value(item->data().toInt()).contains(id), qPrintable(item->text() + " does " + QString::number(id)));
    }
  }
  // Ctrl+O, Ctrl+S and F1. Without this count the loops would also pass if no item showed a key.
  QCOMPARE(shown, 3);
  frame_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
  QTest::keyClick(frame_.get(), Qt::Key_F1);
  QCOMPARE(messages_->Texts(), QStringList{"Tessary help file not found, please re-install the software. "});
}

void MainFrameTest::closeRefusedWhileRunning() {
  frame_->RunningFlag().store(1);
  QVERIFY(!frame_->close());
  QVERIFY(frame_->isVisible());
  QCOMPARE(messages_->Texts(), QStringList{"Please stop the running process before closing the application."});
  // Set back so that cleanup() doesn't destroy a frame that still counts as running.
  frame_->RunningFlag().store(0);
}

void MainFrameTest::closeAnsweredNoKeepsEverything() {
  // A listed file and a folder on disk give the refused close something to lose; both are checked
  // again at the end.
  frame_->MainView()->AddChosenFiles({"/d/a.odg"});
  QVERIFY(CreateWorkAreaRoot());
  messages_->SetAnswer(HtmlMessageBox::IDNO);
  QVERIFY(!frame_->close());
  QCOMPARE(messages_->Texts(), QStringList{"Do you really want to exit?"});
  QCOMPARE(messages_->Messages().first().style, HtmlMessageBox::kQuestion);
  QVERIFY(frame_->isVisible());
  QVERIFY(QFileInfo(QString::fromStdString(WorkAreaRoot())).isDir());
  QCOMPARE(frame_->MainView()->FileRowCount(), 1);
}

void MainFrameTest::closeFromMinimisedRestoresFirst() {
  frame_->showMinimized();
  messages_->SetAnswer(HtmlMessageBox::IDNO);
  QVERIFY(!frame_->close());
  // The window comes back maximised, not at its normal size, and stays that way after the answer
  // No.
  QVERIFY(frame_->windowState() & Qt::WindowMaximized);
  QVERIFY(!(frame_->windowState() & Qt::WindowMinimized));
}

void MainFrameTest::closeAnsweredYesWipesTheWorkArea() {
  QVERIFY(CreateWorkAreaRoot());
  // The file lies one folder down, so deleting just the top level would not be enough.
  test::WriteFile(QString::fromStdString(WorkAreaRoot()) + "/a.odg0/content.xml", "<x/>");
  messages_->SetAnswer(HtmlMessageBox::IDYES);
  QVERIFY(frame_->close());
  QVERIFY(!QFileInfo::exists(QString::fromStdString(WorkAreaRoot())));
}

void MainFrameTest::helpFileMissing() {
  frame_->Action(32788)->trigger();
  QCOMPARE(messages_->Texts(), QStringList{"Tessary help file not found, please re-install the software. "});
}

void MainFrameTest::webPageOpensThroughTheDesktop() {
  QList<QUrl> opened;
  UrlOpener previous = setUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  frame_->Action(32805)->trigger();
  // Put back before the checks, because a failing QCOMPARE leaves the function at once.
  setUrlOpener(previous);
  QCOMPARE(opened.size(), 1);
  QVERIFY(opened.first().scheme().startsWith("http"));
}

void MainFrameTest::visualStyleIsKept() {
  QCOMPARE(frame_->VisualStyle(), 215);
  QSettings settings("Tessary", "Tessary");
  settings.setValue("ApplicationLook", 212);
  settings.sync();
  // The style is read while a frame is built, so a new one is needed to see the stored value. A
  // plain assignment would build it while the old frame still existed.
  frame_.reset();
  frame_ = test::MakeFrame();
  QCOMPARE(frame_->VisualStyle(), 212);
  // Removed again, since a value left in the store would upset the check for 215 above.
  settings.remove("ApplicationLook");
}

void MainFrameTest::secondInstanceIsRefused() {
  const QString folder = temp_->Path();
  // Held by pointer so that the lock can be given up halfway through the test.
  auto first = std::make_unique<SingleInstanceGuard>(folder);
  QVERIFY(!first->AnotherInstanceRuns());
  {
    SingleInstanceGuard second(folder);
    QVERIFY(second.AnotherInstanceRuns());
  }
  SingleInstanceGuard third(folder);  // the refused one left the first one's lock alone
  QVERIFY(third.AnotherInstanceRuns());
  QVERIFY(first->LockPath().contains("05CA3573-B449-4e0b-83F5-7FD612E378VELLOWARDEN"));
  first.reset();
  // The third guard still exists here, so this also shows that a refused guard holds no lock of
  // its own.
  SingleInstanceGuard fourth(folder);
  QVERIFY(!fourth.AnotherInstanceRuns());
}

void MainFrameTest::startupOptions_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QByteArray>("variable");
  QTest::addColumn<bool>("dialog");
  QTest::addColumn<bool>("splash");
  QTest::addColumn<QStringList>("files");
  QTest::newRow("plain") << QStringList{"tessary"} << QByteArray() << true << true << QStringList{};
  // The variable turns off only the file dialog; the splash stays.
  QTest::newRow("variable") << QStringList{"tessary"} << QByteArray("1") << false << true << QStringList{};
  // The first argument is the program and is not taken as a file. After "--" options end, so the
  // second "--no-splash" is a file name, made absolute from the current folder.
  QTest::newRow("options and files")
      << QStringList{"tessary", "--no-splash", "--no-select-dialog", "/d/a.odg", "--", "--no-splash"}
      << QByteArray() << false << false << QStringList{"/d/a.odg", QDir::current().absoluteFilePath("--no-splash")};
}

void MainFrameTest::startupOptions() {
  QFETCH(QStringList, arguments);
  QFETCH(QByteArray, variable);
  QFETCH(bool, dialog);
  QFETCH(bool, splash);
  QFETCH(QStringList, files);
  // The variable's value is passed in, so the rows need not change the process environment.
  const StartupOptions options = ParseStartupOptions(arguments, variable);
  QCOMPARE(options.selectDialog, dialog);
  QCOMPARE(options.splash, splash);
  QCOMPARE(options.files, files);
}

QTEST_MAIN(MainFrameTest)
#include "test_main_frame.moc"
