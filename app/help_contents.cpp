// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/help_contents.h"

#include <QFile>
#include <QRegularExpression>

namespace tessary {
namespace {

// Turns the guide's sitemap text into a tree of topics. One pattern picks out the list, object and
// param tags and skips everything else; an entry is collected between an object's opening and
// closing tag and then appended to the innermost open list. A file that cannot be opened gives an
// empty tree, just like text without entries.
QString DecodeEntities(QString value) {
  value.replace(QLatin1String("&lt;"), QLatin1String("<"));
  value.replace(QLatin1String("&gt;"), QLatin1String(">"));
  value.replace(QLatin1String("&quot;"), QLatin1String("\""));
  value.replace(QLatin1String("&#39;"), QLatin1String("'"));
  // Must come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first would
  // turn it into "<".
  value.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return value;
}

QString Attribute(const QString& attributes, const QString& name) {
  static const QRegularExpression attribute(QStringLiteral(R"re((\w+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"));
  for (auto it = attribute.globalMatch(attributes); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    if (match.captured(1).compare(name, Qt::CaseInsensitive) != 0) continue;
    // Groups 2 to 4 are the double-quoted, single-quoted and bare forms. A group that took no part
    // starts at -1, so an empty quoted value is still found.
    for (int group = 2; group <= 4; ++group)
      if (match.capturedStart(group) >= 0) return DecodeEntities(match.captured(group));
  }
  return QString();
}

}  // namespace

QList<HelpTopic> ParseHelpSitemap(const QString& text) {
  static const QRegularExpression tag(QStringLiteral(R"(<\s*(/?)\s*(ul|object|param)\b([^>]*)>)"),
                                      QRegularExpression::CaseInsensitiveOption);
  QList<HelpTopic> root;
  // A nested list belongs to the entry just before it; the stack holds the
  // lists being filled, innermost last.
  QList<QList<HelpTopic>*> lists;
  HelpTopic entry;
  bool inEntry = false;
  for (auto it = tag.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const bool closing = !match.captured(1).isEmpty();
    const QString name = match.captured(2).toLower();
    if (name == QLatin1String("ul")) {
      if (closing) {
        if (!lists.isEmpty()) lists.removeLast();
      } else if (lists.isEmpty()) {
        lists.append(&root);
      } else if (!lists.last()->isEmpty()) {
        // The pointer leads into an element of the outer list, which must not grow while it is in
        // use. That holds because entries are appended only to the innermost list.
        lists.append(&lists.last()->last().children);
      } else {
        lists.append(lists.last());
      }
    } else if (name == QLatin1String("object")) {
      if (!closing) {
        entry = HelpTopic();
        inEntry = true;
      } else if (inEntry) {
        if (!entry.name.isEmpty()) (lists.isEmpty() ? root : *lists.last()).append(entry);
        inEntry = false;
      }
    } else if (inEntry && !closing) {
      const QString key = Attribute(match.captured(3), QStringLiteral("name"));
      const QString value = Attribute(match.captured(3), QStringLiteral("value"));
      // The first Name is kept, whereas a later Local replaces an earlier one.
      if (key.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0 && entry.name.isEmpty()) entry.name = value;
      if (key.compare(QLatin1String("Local"), Qt::CaseInsensitive) == 0) entry.local = value;
    }
  }
  return root;
}

QList<HelpTopic> ReadHelpSitemap(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ParseHelpSitemap(QString::fromUtf8(file.readAll()));
}

}  // namespace tessary
