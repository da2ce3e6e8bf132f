// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tessary {

// The first instance listens on a local socket; a second instance started
// with files hands them over through it before it exits.
class InstanceServer : public QObject {
  Q_OBJECT

 public:
  explicit InstanceServer(QObject* parent = nullptr);

  // `path` is a full socket path in the per-user runtime folder. Call only
  // while holding the single-instance lock: a leftover socket of a crashed
  // instance is removed first.
  bool Listen(const QString& path);

 signals:
  void filesReceived(const QStringList& files);

 private:
  void OnNewConnection();

  QLocalServer server_;
};

// Sends `files` to the instance listening at `path` and waits until it has
// taken them. False when nobody listens or it does not answer in time.
bool SendFilesToFirstInstance(const QString& path, const QStringList& files, int timeoutMs = 5000);

// What a second start does: hands its files (or none, which brings the first
// window to the front) to the first instance and ends quietly with 0. Only
// when nobody takes them does it say that another instance is running, and
// ends with 1.
int HandOverToFirstInstance(const QString& path, const QStringList& files, int timeoutMs = 5000);

}  // namespace tessary
