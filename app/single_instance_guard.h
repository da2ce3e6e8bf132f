// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace tessary {

inline const QString kInstanceMutexName =
    QStringLiteral("VELLOWARDENGlobal\\{05CA3573-B449-4e0b-83F5-7FD612E378VELLOWARDEN}");

// Holds a lock file in the per-user runtime folder, named from the mutex
// name, for the life of the process. A stale lock of a dead process is taken
// over. The socket through which a second instance hands its files to the
// first lies in the same folder.
class SingleInstanceGuard {
 public:
  // `folder` empty: the per-user runtime folder.
  explicit SingleInstanceGuard(const QString& folder = QString());
  ~SingleInstanceGuard();

  bool AnotherInstanceRuns() const { return anotherInstance_; }
  QString LockPath() const { return path_; }
  QString ChannelPath() const { return channelPath_; }

 private:
  QString path_;
  QString channelPath_;
  std::unique_ptr<QLockFile> lock_;
  bool anotherInstance_ = false;
};

}  // namespace tessary
