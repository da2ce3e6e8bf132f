// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/html_subset.h"

#include <QRegularExpression>

namespace tessary {
namespace {

// Converts message text to rich text by copying "<br>" and quoted links through in a fixed form
// and escaping everything between them; a link's closing quote must match its opening one.
const QRegularExpression& markup() {
  static const QRegularExpression pattern(
      QStringLiteral(R"((<br\s*/?>)|<a\s+href\s*=\s*(['"])(.*?)\2\s*>(.*?)</a\s*>)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  return pattern;
}

}  // namespace

QString htmlSubsetToRichText(const QString& text) {
  // white-space:pre keeps blanks and line breaks of the plain parts as they are.
  QString out = QStringLiteral("<div style=\"white-space:pre\">");
  qsizetype plainStart = 0;
  auto it = markup().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    out += text.mid(plainStart, match.capturedStart() - plainStart).toHtmlEscaped();
    // Group 1 is filled only by a line break, so otherwise groups 3 and 4 hold the target and
    // label.
    if (match.capturedLength(1) > 0) {
      out += QStringLiteral("<br>");
    } else {
      // Passing both values to one arg() call keeps a "%2" inside the target from being replaced.
      out += QStringLiteral("<a href=\"%1\">%2</a>")
                 .arg(match.captured(3).toHtmlEscaped(), match.captured(4).toHtmlEscaped());
    }
    plainStart = match.capturedEnd();
  }
  out += text.mid(plainStart).toHtmlEscaped();
  out += QStringLiteral("</div>");
  return out;
}

}  // namespace tessary
