// SPDX-License-Identifier: GPL-2.0-or-later
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "app/artwork.h"
#include "app/instance_channel.h"
#include "app/main_frame.h"
#include "app/mendry_view.h"
#include "app/single_instance_guard.h"
#include "app/startup_options.h"

// Starts the application or, when another instance already runs, passes the files to it and ends
// with that call's result. The options are read before the instance check because the hand-over
// needs their file list. Otherwise the channel is opened, the window is built and shown, and files
// from later starts reach it through filesReceived.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Tessary"));
  QApplication::setApplicationName(QStringLiteral("Tessary"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tessary"));
  QApplication::setWindowIcon(tessary::ApplicationIcon());

  const tessary::StartupOptions options =
      tessary::ParseStartupOptions(QApplication::arguments(), qgetenv("TESSARY_NO_SELECT_DIALOG"));
  tessary::SingleInstanceGuard guard;
  if (guard.AnotherInstanceRuns()) return tessary::HandOverToFirstInstance(guard.ChannelPath(), options.files);
  tessary::InstanceServer instanceServer;
  instanceServer.Listen(guard.ChannelPath());

  tessary::CMainFrame frame(options.splash);
  QObject::connect(&instanceServer, &tessary::InstanceServer::filesReceived, &frame, &tessary::CMainFrame::OpenFiles);
  // Without a window manager "maximised" means nothing; fill the screen anyway.
  if (QScreen* screen = QGuiApplication::primaryScreen()) frame.setGeometry(screen->availableGeometry());
  frame.showMaximized();
  tessary::CMendryView* view = frame.MainView();
  // Files given at the start win over the select dialog, which a zero timer puts off until exec()
  // runs.
  if (!options.files.isEmpty())
    frame.OpenFiles(options.files);
  else if (options.selectDialog && view && view->SelectAllowed())
    QTimer::singleShot(0, view, &tessary::CMendryView::SelectFiles);
  return app.exec();
}
