// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/main_frame.h"
#include "app/mendry_view.h"

namespace tessary::test {

// Answers every message box instead of a person and keeps what was shown.
// Questions get `answer`; notices get OK. Safe to call from the workers.
class MessageRecorder {
 public:
  struct Message {
    QString html;
    int style;
    bool owned;
  };

  MessageRecorder();
  ~MessageRecorder();

  void SetAnswer(int answer) { answer_.store(answer); }
  QList<Message> Messages() const;
  QStringList Texts() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  QList<Message> messages_;
  std::atomic<int> answer_;
};

// A private $TMPDIR for the work area and the settings in test mode, for one
// test function.
class PrivateTemp {
 public:
  PrivateTemp();
  ~PrivateTemp();
  QString Path() const { return dir_.path(); }
  std::string Root() const;  // the work area root inside it

 private:
  QByteArray previous_;
  QTemporaryDir dir_;
};

// The main window as start-up makes it, shown offscreen.
std::unique_ptr<CMainFrame> MakeFrame(int width = 1000, int height = 700);

template <typename T>
T* Find(QWidget* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

// Waits until every run has returned; false on timeout.
bool WaitForRuns(CMendryView* view, int timeoutMs = 60000);

// Writes `text` into a new file (making its folders).
void WriteFile(const QString& path, const QByteArray& text);

}  // namespace tessary::test
