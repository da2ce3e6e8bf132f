// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QList>
#include <QString>

namespace tessary {

// One entry of the guide's contents or index: a title and the page (with an
// optional "#anchor") it leads to, relative to the guide's folder.
struct HelpTopic {
  QString name;
  QString local;
  QList<HelpTopic> children;
};

// Reads a sitemap in the HTML Help Workshop form (the .hhc contents and the
// .hhk index the compiled help is built from): nested <UL> lists of
// <OBJECT type="text/sitemap"> entries with "Name" and "Local" parameters.
QList<HelpTopic> ParseHelpSitemap(const QString& text);

// The same, read from a file; empty when it cannot be read.
QList<HelpTopic> ReadHelpSitemap(const QString& path);

}  // namespace tessary
