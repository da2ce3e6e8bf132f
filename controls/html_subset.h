// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The markup the message texts use: "<br>" and <a href='target'>label</a>.
// Everything else is plain text, so a path holding "<", ">" or "&" shows as
// it is. The result is Qt rich text.

#include <QString>

namespace tessary {

QString htmlSubsetToRichText(const QString& text);

}  // namespace tessary
