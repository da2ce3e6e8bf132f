// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QList>
#include <QString>

#include "app/work_controls.h"

class QTextEdit;

namespace tessary {

struct TextSpan {
  int start = 0;
  int length = 0;
  bool operator==(const TextSpan&) const = default;
};

// One of the instruction pane's texts with the parts shown in bold.
struct InstructionText {
  QString text;
  QList<TextSpan> bold;
};

// `boldPreview` adds "preview" to T1's bold parts, as shown after Remove
// files emptied the list.
InstructionText InstructionFor(Instruction id, bool boldPreview = false);

// Replaces the pane's text, then sets each bold part on its own selection.
void ApplyInstruction(QTextEdit* pane, const InstructionText& instruction);

}  // namespace tessary
