// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/busy_work.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>
#include <thread>

namespace tessary {

void RunWhileBusy(QWidget* window, const std::function<void()>& work) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool wasEnabled = window->isEnabled();
  window->setEnabled(false);
  QEventLoop loop;
  std::thread worker([&] {
    work();
    // Queued, so it also ends a loop that had not started yet.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  window->setEnabled(wasEnabled);
  QApplication::restoreOverrideCursor();
}

}  // namespace tessary
