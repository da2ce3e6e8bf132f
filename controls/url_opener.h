// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Opening a link target the way the desktop does ("open" verb): web pages in
// the browser, "mailto:" as a new mail, a folder path in the file manager.
// Tests replace the opener so that nothing is launched.

#include <QString>
#include <QUrl>
#include <functional>

namespace tessary {

using UrlOpener = std::function<bool(const QUrl&)>;

// A target with a scheme is a URL; anything else is a local path.
QUrl urlFromTarget(const QString& target);

// Opens through the current opener (QDesktopServices::openUrl by default).
bool openTarget(const QString& target);

// Replaces the opener; an empty function restores the default. Returns the old one.
UrlOpener setUrlOpener(UrlOpener opener);

}  // namespace tessary
