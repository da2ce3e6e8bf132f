// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/single_instance_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace tessary {
namespace {

QString LockFileName() {
  QString name = kInstanceMutexName;
  for (QChar& c : name)
    if (!c.isLetterOrNumber() && c != QLatin1Char('-')) c = QLatin1Char('_');
  return name + QStringLiteral(".lock");
}

// A socket path must fit in 108 bytes, so the socket is named from a digest
// of the instance name rather than the name itself.
QString ChannelFileName() {
  const QByteArray digest = QCryptographicHash::hash(kInstanceMutexName.toUtf8(), QCryptographicHash::Sha1);
  return QStringLiteral("tessary-%1.socket").arg(QString::fromLatin1(digest.toHex().left(16)));
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& folder) {
  const QString dir = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
  path_ = QDir(dir).filePath(LockFileName());
  channelPath_ = QDir(dir).filePath(ChannelFileName());
  lock_ = std::make_unique<QLockFile>(path_);
  lock_->setStaleLockTime(0);  // only a dead owner makes a lock stale
  anotherInstance_ = !lock_->tryLock(0) && lock_->error() == QLockFile::LockFailedError;
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

}  // namespace tessary
