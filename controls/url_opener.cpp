// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/url_opener.h"

#include <QDesktopServices>
#include <QDir>

namespace tessary {
namespace {

// Turns a target into a URL and passes it to one opener shared by the whole process, or to the
// desktop while that opener is empty.
UrlOpener& currentOpener() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

QUrl urlFromTarget(const QString& target) {
  const QString trimmed = target.trimmed();
  // Comes before URL parsing, because a Windows path such as "C:/a" would otherwise parse as a URL
  // with scheme "c".
  if (QDir::isAbsolutePath(trimmed)) return QUrl::fromLocalFile(trimmed);
  const QUrl url(trimmed, QUrl::StrictMode);
  if (url.isValid() && !url.scheme().isEmpty()) return url;
  return QUrl::fromLocalFile(QDir::current().absoluteFilePath(trimmed));
}

bool openTarget(const QString& target) {
  if (target.trimmed().isEmpty()) return false;
  const QUrl url = urlFromTarget(target);
  const UrlOpener& opener = currentOpener();
  return opener ? opener(url) : QDesktopServices::openUrl(url);
}

UrlOpener setUrlOpener(UrlOpener opener) {
  UrlOpener old = std::move(currentOpener());
  currentOpener() = std::move(opener);
  return old;
}

}  // namespace tessary
