// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/rebuilt_preview.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "jobs/work_area.h"
#include "jobs/zip_writer.h"
#include "salvage/odf/package_repair.h"

namespace tessary {
namespace {

constexpr const char* kRebuiltName = "rebuilt.odg";
constexpr const char* kPageName = "rebuilt.png";

}  // namespace

CRebuiltPreview::CRebuiltPreview(QObject* parent) : QObject(parent) {}

CRebuiltPreview::~CRebuiltPreview() {
  if (process_) {
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(2000);
  }
}

bool CRebuiltPreview::Available() { return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(); }

// Beside the file folders, never inside one, so a save does not pack it.
QString CRebuiltPreview::CacheFolder() {
  const std::string root = WorkAreaRoot();
  return root.empty() ? QString() : QString::fromStdString(root) + QStringLiteral("/rendered");
}

bool CRebuiltPreview::Busy() const { return process_ && process_->state() != QProcess::NotRunning; }

void CRebuiltPreview::ClearCache() {
  const QString cache = CacheFolder();
  if (!cache.isEmpty()) WipeFolder(cache.toStdString());
}

void CRebuiltPreview::Render(const QString& key, const QString& fileFolder) {
  if (process_) {
    process_->disconnect(this);
    process_->kill();
    process_->deleteLater();
  }
  const QString cache = CacheFolder();
  if (cache.isEmpty()) {
    emit failed(key);
    return;
  }
  const QString folder = cache + QLatin1Char('/') + key;
  const QString page = folder + QLatin1Char('/') + kPageName;
  if (QFileInfo(page).isFile()) {
    emit rendered(key, page);
    return;
  }
  QDir().mkpath(folder);
  const QString rebuilt = folder + QLatin1Char('/') + kRebuiltName;
  if (ZipWriter::Rebuild(fileFolder.toStdString(), rebuilt.toStdString(), StandInFolder(fileFolder.toStdString())).error != 0) {
    emit failed(key);
    return;
  }
  process_ = new QProcess(this);
  process_->setProgram(QStandardPaths::findExecutable(QStringLiteral("soffice")));
  process_->setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(cache + QStringLiteral("/profile")).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                          QStringLiteral("png"), QStringLiteral("--outdir"), folder, rebuilt});
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->setStandardOutputFile(QProcess::nullDevice());
  connect(process_, &QProcess::finished, this, [this, key, folder] { Finished(key, folder); });
  connect(process_, &QProcess::errorOccurred, this, [this, key](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) emit failed(key);
  });
  process_->start();
}

void CRebuiltPreview::Finished(const QString& key, const QString& folder) {
  const QString page = folder + QLatin1Char('/') + kPageName;
  if (QFileInfo(page).isFile())
    emit rendered(key, page);
  else
    emit failed(key);
}

}  // namespace tessary
