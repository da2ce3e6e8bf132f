#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "app/main_frame.h"
#include "app/mendry_view.h"
#include "app/single_instance_guard.h"
#include "app/startup_options.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Tessary"));
  QApplication::setApplicationName(QStringLiteral("Tessary"));

  tessary::SingleInstanceGuard guard;
  if (guard.AnotherInstanceRuns()) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tessary"),
                    QStringLiteral("Another instance of application is already running"), QMessageBox::Ok);
    box.exec();
    return 1;
  }

  const tessary::StartupOptions options =
      tessary::ParseStartupOptions(QApplication::arguments(), qgetenv("TESSARY_NO_SELECT_DIALOG"));
  tessary::CMainFrame frame(options.splash);
  // Without a window manager "maximised" means nothing; fill the screen anyway.
  if (QScreen* screen = QGuiApplication::primaryScreen()) frame.setGeometry(screen->availableGeometry());
  frame.showMaximized();
  tessary::CMendryView* view = frame.MainView();
  if (view && view->SelectAllowed()) {
    if (!options.files.isEmpty())
      view->AddChosenFiles(options.files);
    else if (options.selectDialog)
      QTimer::singleShot(0, view, &tessary::CMendryView::SelectFiles);
  }
  return app.exec();
}
