#include "app/single_instance_guard.h"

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

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& folder) {
  const QString dir = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
  path_ = QDir(dir).filePath(LockFileName());
  lock_ = std::make_unique<QLockFile>(path_);
  lock_->setStaleLockTime(0);  // only a dead owner makes a lock stale
  anotherInstance_ = !lock_->tryLock(0) && lock_->error() == QLockFile::LockFailedError;
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

}  // namespace tessary
