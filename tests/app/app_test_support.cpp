// SPDX-License-Identifier: GPL-2.0-or-later
#include "app_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "app/message_box.h"
#include "controls/html_message_box.h"
#include "jobs/work_area.h"

namespace tessary::test {

// Gives window tests a controlled setting: a hook answers message boxes, temporary files go to a
// private folder, and the main window is up before a test uses it. The hook and the readers share
// the message list under one mutex, so a worker can add to it while the test thread reads. The
// hook and $TMPDIR are global to the process, and the destructors undo what the constructors set.
MessageRecorder::MessageRecorder() : answer_(HtmlMessageBox::IDYES) {
  SetMessageHook([this](QWidget* owner, const QString& html, int style) {
    std::lock_guard lock(mutex_);
    messages_.append({html, style, owner != nullptr});
    return style == HtmlMessageBox::kQuestion ? answer_.load() : HtmlMessageBox::IDOK;
  });
}

// The hook holds `this`, so it is taken out before the members go.
MessageRecorder::~MessageRecorder() { SetMessageHook({}); }

QList<MessageRecorder::Message> MessageRecorder::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

QStringList MessageRecorder::Texts() const {
  QStringList texts;
  // Messages() locks and returns a copy; taking the mutex here as well would deadlock.
  for (const Message& m : Messages()) texts.append(m.html);
  return texts;
}

void MessageRecorder::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

PrivateTemp::PrivateTemp()
    : previous_(qgetenv("TMPDIR")), dir_(QDir::tempPath() + QStringLiteral("/tessary-app-test-XXXXXX")) {
  // Never fall back to the real per-user work area.
  if (!dir_.isValid()) qFatal("cannot create a private temporary folder");
  // Set after dir_ has been made, so the new folder lies under the old temporary path and
  // previous_ holds the value from before.
  qputenv("TMPDIR", dir_.path().toLocal8Bit());
  QStandardPaths::setTestModeEnabled(true);
}

PrivateTemp::~PrivateTemp() {
  // A null value means the variable was not set, which differs from set but empty.
  if (previous_.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", previous_);
}

std::string PrivateTemp::Root() const { return WorkAreaRoot(); }

std::unique_ptr<CMainFrame> MakeFrame(int width, int height) {
  auto frame = std::make_unique<CMainFrame>();
  frame->resize(width, height);
  frame->show();
  if (!QTest::qWaitForWindowExposed(frame.get())) qWarning("main window not exposed");
  return frame;
}

// An event loop rather than QTest::qWaitFor, which sleeps between rounds and
// so delays every call a worker hands to this thread.
bool WaitForRuns(CMendryView* view, int timeoutMs) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!view->WorkerActive()) loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  poll.start(2);
  loop.exec();
  // Asked again because the timeout also ends the loop.
  return !view->WorkerActive();
}

void WriteFile(const QString& path, const QByteArray& text) {
  // Without the folder the open below would fail.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
}

}  // namespace tessary::test
