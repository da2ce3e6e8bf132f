// SPDX-License-Identifier: GPL-2.0-or-later
#include <QAction>
#include <QDir>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <thread>

#include "app/control_ids.h"
#include "app/help_viewer.h"
#include "app/instance_channel.h"
#include "app/maker_settings.h"
#include "app/single_instance_guard.h"
#include "app/startup_options.h"
#include "app_test_support.h"
#include "controls/html_message_box.h"
#include "controls/splash_screen_ex.h"
#include "controls/url_opener.h"

using namespace tessary;

namespace {

// Records what would have been opened through the desktop.
class OpenRecorder {
 public:
  // The opener refers to this object, so the recorder must stay alive while links are followed.
  // The destructor puts the earlier opener back even when a failed check leaves the test early.
  OpenRecorder() {
    previous_ = setUrlOpener([this](const QUrl& url) {
      opened.append(url);
      return true;
    });
  }
  ~OpenRecorder() { setUrlOpener(previous_); }
  QList<QUrl> opened;

 private:
  UrlOpener previous_;
};

// Where an installed tree keeps the guide, seen from the program's folder.
QString GuideFolder() { return QCoreApplication::applicationDirPath() + "/../share/tessary/help"; }

// Removes the whole share folder beside the program's folder, not just the guide in it.
void RemoveGuide() { QDir(QCoreApplication::applicationDirPath() + "/../share").removeRecursively(); }

// Files handed over must exist: makes each one (empty) and returns the paths.
QStringList Made(const QStringList& paths) {
  // The paths come back unchanged, so a test can make the files and name the expected rows in one
  // expression.
  for (const QString& path : paths) test::WriteFile(path, QByteArray());
  return paths;
}

QStringList Rows(CMendryView* view) {
  QStringList rows;
  for (int i = 0; i < view->FileRowCount(); ++i) rows.append(view->FileRowText(i));
  return rows;
}

}  // namespace

// init() and cleanup() run around each test function, and around each row of one with data, so
// each starts with an empty message list and its own temporary folder. Helpers that answer "no
// such message" thus need no clearing first.
class DesktopIntegrationTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void splashIsGoneAboutTwoPointSevenSecondsAfterItShows();
  void splashClosesWhileSelectFilesIsUp();
  void helpFound();
  void helpNotFound();
  void makerSettingsReadBack_data();
  void makerSettingsReadBack();
  void webPagesFollowTheSettings();
  void logoLinkStatusText();
  void fileArgumentsAreListedWithoutTheDialog();
  void filesWaitWhileARunHoldsTheCommands();
  void forwardedFilesKeepRepairedRowsAndTheWorkArea();
  void secondInstanceHandsItsFilesToTheFirst();
  void secondStartEndsQuietlyAfterTheHandover();
  void nobodyListening();

 private:
  std::unique_ptr<test::PrivateTemp> temp_;
  std::unique_ptr<test::MessageRecorder> messages_;
};

void DesktopIntegrationTest::init() {
  temp_ = std::make_unique<test::PrivateTemp>();
  messages_ = std::make_unique<test::MessageRecorder>();
}

void DesktopIntegrationTest::cleanup() {
  messages_.reset();
  temp_.reset();
}

// The splash appears somewhere between the two clock starts. The lower limit uses the earlier
// clock and the upper limit the later one, so slow construction cannot fail the test: if it takes
// 300 ms, a life of 2700 ms reads as 2700 to 3000 on the first and 2400 to 2700 on the second.
void DesktopIntegrationTest::splashIsGoneAboutTwoPointSevenSecondsAfterItShows() {
  QElapsedTimer sinceBefore;
  sinceBefore.start();
  CMainFrame frame(true);
  QElapsedTimer sinceShown;  // the frame shows it while it is being made
  sinceShown.start();
  QPointer<CSplashScreenEx> splash = frame.findChild<CSplashScreenEx*>();
  QVERIFY(splash);
  QVERIFY(splash->isVisible());
  QCOMPARE(splash->size(), QSize(460, 260));
  QCOMPARE(splash->displayTime(), 2000);
  QCOMPARE(splash->options(), CSplashScreenEx::FadeIn | CSplashScreenEx::FadeOut | CSplashScreenEx::DropShadow |
                                  CSplashScreenEx::CenterOnScreen);
  QVERIFY(splash->windowFlags() & Qt::WindowStaysOnTopHint);
  QVERIFY(!(splash->windowFlags() & Qt::NoDropShadowWindowHint));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Two pixels of slack allow for rounding when odd sizes are halved.
  QVERIFY((splash->geometry().center() - area.center()).manhattanLength() <= 2);
  frame.show();

  // Longer than the 2000 ms display time, so the splash can still be there only if the fades add
  // to that time.
  QTest::qWait(2400);
  QVERIFY(splash);  // still fading in, shown or fading out
  QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 3000);
  QVERIFY2(sinceBefore.elapsed() >= 2650, qPrintable(QString::number(sinceBefore.elapsed())));
  QVERIFY2(sinceShown.elapsed() <= 3700, qPrintable(QString::number(sinceShown.elapsed())));
}

void DesktopIntegrationTest::splashClosesWhileSelectFilesIsUp() {
  CMainFrame frame(true);
  frame.show();
  QPointer<CSplashScreenEx> splash = frame.findChild<CSplashScreenEx*>();
  QVERIFY(splash);
  bool goneWhileDialogUp = false;
  // The chooser opens a real modal dialog, whose event loop has to keep the splash timers going.
  // Returning nullopt chooses no files.
  frame.MainView()->SetFileChooser([&](QWidget* owner) -> std::optional<QStringList> {
    QFileDialog dialog(owner);
    // Keeps the dialog a Qt widget, whose visibility the test can ask for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
      if (!splash.isNull()) return;
      // Noted before reject(), which would hide the dialog and make the answer false.
      goneWhileDialogUp = dialog.isVisible();
      dialog.reject();
    });
    poll.start(50);
    // Ends the dialog after six seconds if the splash never goes; the flag is then still false and
    // the test fails instead of hanging.
    QTimer::singleShot(6000, &dialog, &QDialog::reject);
    dialog.exec();
    return std::nullopt;
  });
  frame.Action(32773)->trigger();
  QVERIFY(goneWhileDialogUp);
}

void DesktopIntegrationTest::helpFound() {
  const QDir built(QString::fromUtf8(TESSARY_BUILT_GUIDE));
  // QFile::copy() does not overwrite, so pages left from an earlier run would make the copying
  // below fail.
  RemoveGuide();
  QVERIFY(QDir().mkpath(GuideFolder()));
  const QStringList pages = built.entryList(QDir::Files);
  QVERIFY(pages.contains("index.html") && pages.contains("tessary.hhc") && pages.contains("tessary.hhk"));
  for (const QString& name : pages) QVERIFY(QFile::copy(built.filePath(name), GuideFolder() + "/" + name));

  auto frame = test::MakeFrame();
  OpenRecorder recorder;
  frame->Action(32788)->trigger();
  auto* viewer = frame->findChild<CHelpViewer*>();
  QVERIFY(viewer);
  QVERIFY(viewer->isVisible());
  // The guide path holds "..", so both sides are reduced to canonical form before they are
  // compared.
  QCOMPARE(QFileInfo(viewer->Browser()->source().toLocalFile()).canonicalFilePath(),
           QFileInfo(GuideFolder() + "/index.html").canonicalFilePath());
  QVERIFY(viewer->Browser()->toPlainText().contains("What Tessary does"));
  QVERIFY(viewer->Contents()->topLevelItemCount() > 0);
  QVERIFY(viewer->Index()->count() > 0);

  // Closing must hide the window without deleting it, as the same pointer is used again after the
  // second command.
  viewer->close();
  frame->Action(32788)->trigger();  // the same window comes back
  QCOMPARE(frame->findChildren<CHelpViewer*>().size(), 1);
  QVERIFY(viewer->isVisible());
  RemoveGuide();
  QVERIFY(recorder.opened.isEmpty());
  QVERIFY(messages_->Texts().isEmpty());
}

void DesktopIntegrationTest::helpNotFound() {
  // helpFound() may have stopped at a failed check before it removed its guide.
  RemoveGuide();
  auto frame = test::MakeFrame();
  OpenRecorder recorder;
  frame->Action(32788)->trigger();
  QVERIFY(recorder.opened.isEmpty());
  QVERIFY(!frame->findChild<CHelpViewer*>());
  QCOMPARE(messages_->Texts(), QStringList{"Tessary help file not found, please re-install the software. "});
  QCOMPARE(messages_->Messages().first().style, HtmlMessageBox::kNotice);
}

void DesktopIntegrationTest::makerSettingsReadBack_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("value");
  // The index of the expected value in the list that fields() builds in makerSettingsReadBack(): 0
  // is the home page, 4 the notice.
  QTest::addColumn<int>("field");
  QTest::newRow("home page") << maker_keys::kHomePage << "https://example.org/" << 0;
  QTest::newRow("product page") << maker_keys::kProductPage << "https://example.org/repair/" << 1;
  QTest::newRow("support mail") << maker_keys::kSupportMail << "help@example.org" << 2;
  QTest::newRow("sales mail") << maker_keys::kSalesMail << "buy@example.org" << 3;
  QTest::newRow("notice") << maker_keys::kNotice << "A notice" << 4;
}

void DesktopIntegrationTest::makerSettingsReadBack() {
  QFETCH(QString, key);
  QFETCH(QString, value);
  QFETCH(int, field);
  const auto fields = [](const MakerInfo& m) {
    return QStringList{m.homePage, m.productPage, m.supportMail, m.salesMail, m.notice};
  };
  const QStringList defaults = fields(DefaultMakerInfo());
  // Shows that no stored value is left over before this row writes its own.
  QCOMPARE(fields(ReadMakerInfo()), defaults);
  // An empty string equals QString(), so this demands a text for each of the five defaults.
  QVERIFY(!defaults.contains(QString()));

  QSettings settings("Tessary", "Tessary");
  settings.setValue(key, value);
  settings.sync();
  QStringList expected = defaults;
  // One entry changes and the other four stay at their defaults, so a key that reached the wrong
  // field would show up.
  expected[field] = value;
  QCOMPARE(fields(ReadMakerInfo()), expected);

  settings.setValue(key, "  ");  // a blank setting counts as none
  settings.sync();
  QCOMPARE(fields(ReadMakerInfo()), defaults);
  settings.remove(key);
}

void DesktopIntegrationTest::webPagesFollowTheSettings() {
  auto frame = test::MakeFrame();
  OpenRecorder recorder;
  frame->Action(32805)->trigger();
  auto* logo = frame->findChild<QLabel*>(ids::kLogoLink);
  QTest::mouseClick(logo, Qt::LeftButton);
  QTest::mouseClick(logo, Qt::RightButton);  // only a left click follows the link
  // Menu command first, logo second. Exactly two addresses also prove that the right click opened
  // nothing.
  QCOMPARE(recorder.opened, (QList<QUrl>{QUrl(DefaultMakerInfo().productPage), QUrl(DefaultMakerInfo().homePage)}));

  QSettings settings("Tessary", "Tessary");
  settings.setValue(maker_keys::kProductPage, "https://example.org/product/");
  settings.setValue(maker_keys::kHomePage, "https://example.org/");
  // The frame was made before these values were stored, so the second round passes only if the
  // pages are looked up when the command or link is used.
  settings.sync();
  recorder.opened.clear();
  frame->Action(32805)->trigger();
  QTest::mouseClick(logo, Qt::LeftButton);
  settings.remove(maker_keys::kProductPage);
  settings.remove(maker_keys::kHomePage);
  QCOMPARE(recorder.opened, (QList<QUrl>{QUrl("https://example.org/product/"), QUrl("https://example.org/")}));
}

void DesktopIntegrationTest::logoLinkStatusText() {
  auto frame = test::MakeFrame();
  auto* logo = frame->findChild<QLabel*>(ids::kLogoLink);
  QCOMPARE(logo->cursor().shape(), Qt::PointingHandCursor);
  // A different text first, so that the match below must come from the mouse move.
  frame->SetStatusText("something else");
  QTest::mouseMove(logo, QPoint(20, 20));
  QTRY_COMPARE(frame->StatusText(), QString("Tessary"));
}

void DesktopIntegrationTest::fileArgumentsAreListedWithoutTheDialog() {
  // Parsing makes the relative path absolute and keeps both spellings of other.odg; names that
  // differ only in case are sorted out later, by the list.
  const StartupOptions options =
      ParseStartupOptions({"tessary", "plans/site.odg", "/d/other.odg", "/d/Other.ODG"}, QByteArray());
  QCOMPARE(options.files, (QStringList{QDir::current().absoluteFilePath("plans/site.odg"), "/d/other.odg",
                                       "/d/Other.ODG"}));
  auto frame = test::MakeFrame();
  int dialogs = 0;
  // Counts openings of the dialog; the count must stay 0 when files are handed over directly.
  frame->MainView()->SetFileChooser([&](QWidget*) {
    ++dialogs;
    return std::optional<QStringList>();
  });
  const QString d = temp_->Path() + "/d";
  const QStringList files = Made({temp_->Path() + "/plans/site.odg", d + "/other.odg", d + "/Other.ODG"});
  frame->OpenFiles(files + QStringList{d + "/gone.odg", d});
  QCOMPARE(dialogs, 0);
  // As Select files does: the duplicate check ignores the case of A to Z. A
  // path that leads nowhere or to a folder is refused at once.
  QCOMPARE(Rows(frame->MainView()), files.mid(0, 2));
  // The duplicate comes before the missing file and the folder in the input, but its message comes
  // last: paths are checked on disk before they are compared with the list.
  QCOMPARE(messages_->Texts(), (QStringList{d + "/gone.odg does not exist; it was not listed.",
                                            d + " is a folder, not a drawing file; it was not listed.",
                                            d + "/Other.ODG already exist in the list."}));
  QVERIFY(frame->MainView()->RepairAllowed());
}

void DesktopIntegrationTest::filesWaitWhileARunHoldsTheCommands() {
  auto frame = test::MakeFrame();
  CMendryView* view = frame->MainView();
  // Withdrawing the Select command has the effect of a run here, without the need to start one.
  view->SetCommandAllowed(Command::Select, false);
  const QStringList file = Made({temp_->Path() + "/d/a.odg"});
  frame->OpenFiles(file);
  // Gives a file that was wrongly let through time to appear; checking at once could miss it.
  QTest::qWait(300);
  QCOMPARE(view->FileRowCount(), 0);
  // OpenFiles() is not called again, so the row can come only from the files kept waiting.
  view->SetCommandAllowed(Command::Select, true);
  QTRY_COMPARE(Rows(view), file);
}

// A file opened from the file manager while the first instance holds
// repaired files joins them; during a run it waits for the run's end.
void DesktopIntegrationTest::forwardedFilesKeepRepairedRowsAndTheWorkArea() {
  const QString corpus = QStringLiteral(TESSARY_CORPUS_DIR "/damaged/");
  const QStringList repaired{corpus + "oodoc_template__cd_truncated.odg", corpus + "calligra_direct_data__cd_zeroed.odg"};
  auto frame = test::MakeFrame();
  CMendryView* view = frame->MainView();
  view->AddChosenFiles(repaired);
  view->RepairFiles();
  QVERIFY(test::WaitForRuns(view));
  const QDir root(QString::fromStdString(temp_->Root()));
  const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // One work folder for each of the two repaired files. The names are kept to show later that none
  // was removed or replaced.
  QCOMPARE(folders.size(), 2);

  const QStringList another = Made({temp_->Path() + "/d/another.odg"});
  const QStringList later = Made({temp_->Path() + "/d/later.odg"});
  frame->OpenFiles(another);
  const QStringList afterForward = repaired + another;
  QTRY_COMPARE(Rows(view), afterForward);
  // The two repaired rows keep their value of 1 while the new file is added below them.
  for (int row = 0; row < 2; ++row) QCOMPARE(view->FileRowData(row), 1);
  QCOMPARE(root.entryList(QDir::Dirs | QDir::NoDotAndDotDot), folders);

  view->RepairFiles();
  frame->OpenFiles(later);
  // Checked straight after the call, before any wait: two repaired rows and another.odg, with
  // later.odg still held back.
  QCOMPARE(view->FileRowCount(), 3);
  QVERIFY(test::WaitForRuns(view));
  const QStringList afterRun = repaired + another + later;
  QTRY_COMPARE(Rows(view), afterRun);
  for (int row = 0; row < 2; ++row) QCOMPARE(view->FileRowData(row), 1);
  // The folders are still the first two after the second run, so the repaired files kept theirs
  // and the empty another.odg left none.
  QCOMPARE(root.entryList(QDir::Dirs | QDir::NoDotAndDotDot), folders);
}

void DesktopIntegrationTest::secondInstanceHandsItsFilesToTheFirst() {
  const QString folder = temp_->Path();
  // Must stay alive for the whole test, because the second guard on the same folder has to find
  // it.
  SingleInstanceGuard first(folder);
  QVERIFY(!first.AnotherInstanceRuns());
  QVERIFY(first.ChannelPath().startsWith(folder + "/"));
  QVERIFY(first.ChannelPath().toLocal8Bit().size() < 108);  // fits a socket address
  InstanceServer server;
  QVERIFY(server.Listen(first.ChannelPath()));
  QFileInfo socket(first.ChannelPath());
  // The mask names the group and other bits, so any of them set fails the check; access is for the
  // owner alone.
  QVERIFY(!(socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup)));

  auto frame = test::MakeFrame();
  // Connected before the client starts, so the signal cannot be sent with nobody to receive it.
  QObject::connect(&server, &InstanceServer::filesReceived, frame.get(), &CMainFrame::OpenFiles);

  SingleInstanceGuard second(folder);
  QVERIFY(second.AnotherInstanceRuns());
  QCOMPARE(second.ChannelPath(), first.ChannelPath());
  const QString d = temp_->Path() + "/d";
  // The names hold blanks and a character outside ASCII, which must arrive unchanged.
  const QStringList files = Made({d + "/one.odg", d + "/two with blanks.odg", d + QString::fromUtf8("/n\xc3\xa4me.odg")});
  // -1 means still sending, 0 a failed handover and 1 files taken.
  std::atomic<int> sent{-1};
  // Sending waits for an answer that the server gives from this thread's event loop, so it needs a
  // thread of its own; called here it would block the server.
  std::thread client([&] { sent = SendFilesToFirstInstance(second.ChannelPath(), files) ? 1 : 0; });
  QTRY_COMPARE(Rows(frame->MainView()), files);
  QTRY_COMPARE(sent.load(), 1);  // the second instance learns they were taken
  // Joined after the result is in, since join() runs no events and would otherwise keep the server
  // from answering.
  client.join();
}

// A second start ends quietly once the first has taken its files (or, given
// none, has come to the front); only a failed handover is reported.
void DesktopIntegrationTest::secondStartEndsQuietlyAfterTheHandover() {
  SingleInstanceGuard first(temp_->Path());
  InstanceServer server;
  QVERIFY(server.Listen(first.ChannelPath()));
  auto frame = test::MakeFrame();
  QObject::connect(&server, &InstanceServer::filesReceived, frame.get(), &CMainFrame::OpenFiles);
  const QStringList file = Made({temp_->Path() + "/d/a.odg"});
  // The second round hands over an empty list. It must also end with status 0, and the single row
  // checked after the loop shows that it added nothing.
  for (const QStringList& files : {file, QStringList()}) {
    std::atomic<int> status{-1};
    std::thread second([&] { status = HandOverToFirstInstance(first.ChannelPath(), files); });
    QTRY_COMPARE(status.load(), 0);
    second.join();
  }
  QCOMPARE(Rows(frame->MainView()), file);
  QVERIFY(messages_->Texts().isEmpty());

  // No server listens on this path, so nothing has to be served from this thread and the call can
  // be made directly. It returns 1 and shows the one message of the test.
  QCOMPARE(HandOverToFirstInstance(temp_->Path() + "/nobody-listens", file, 2000), 1);
  QCOMPARE(messages_->Texts(), QStringList{"Another instance of application is already running"});
}

void DesktopIntegrationTest::nobodyListening() {
  SingleInstanceGuard guard(temp_->Path());
  QElapsedTimer clock;
  clock.start();
  // The guard gives a channel path but no server listens on it. The call must fail before its 2000
  // ms limit, so a missing listener is noticed without waiting the time out.
  QVERIFY(!SendFilesToFirstInstance(guard.ChannelPath(), {"/d/a.odg"}, 2000));
  QVERIFY(clock.elapsed() < 2000);
}

QTEST_MAIN(DesktopIntegrationTest)
#include "test_desktop_integration.moc"
