// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/instruction_text.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

namespace tessary {
namespace {

// Holds the instruction texts and turns an Instruction id into a text with its bold spans, which
// ApplyInstruction then writes into a text pane. Spans are character offsets into these strings,
// some found by searching and some written as numbers, so a reworded text needs its spans checked
// again.
const QString kT1 = QStringLiteral(
    "Click Select files to select .odg file(s) to repair.\nClick Repair files to see the preview of the .odg file(s).");
const QString kT2 = QStringLiteral("Please wait while .odg file(s) are Repairing....");
const QString kT3 = QStringLiteral(
    "Click item in the list to see the preview in right side.\nClick Browse folder to select destination path.\n"
    "Click Save.... to save .odg file(s)");
const QString kT4 = QStringLiteral("Please wait while .odg file(s) are saving....");
const QString kT5 = QStringLiteral(
    "Saving of .odg file(s) completed....\n Click exit to end the application or \nSelect new .odg file(s) to "
    "repair....");

// The span of the n-th occurrence (from 0) of `word` in `text`.
TextSpan Occurrence(const QString& text, const QString& word, int n = 0) {
  // Each search starts one past the last hit: ".odg" in kT1 is found at 29, and n = 1 goes on from
  // 30 to find 98. A word that is absent gives start -1, so callers pass words the text holds.
  int at = -1;
  for (int i = 0; i <= n; ++i) at = text.indexOf(word, at + 1);
  return {at, static_cast<int>(word.size())};
}

}  // namespace

InstructionText InstructionFor(Instruction id, bool boldPreview) {
  switch (id) {
    case Instruction::T1: {
      InstructionText t{kT1, {Occurrence(kT1, "Select files"), Occurrence(kT1, ".odg"),
                              Occurrence(kT1, "Repair files"), Occurrence(kT1, ".odg", 1)}};
      if (boldPreview) t.bold.append(Occurrence(kT1, "preview"));
      return t;
    }
    case Instruction::T2:
      // Offset 19 with 11 characters covers "odg file(s)".
      return {kT2, {{19, 11}}};
    case Instruction::T3:
      return {kT3, {Occurrence(kT3, "item in the list"), Occurrence(kT3, "Browse folder"),
                    Occurrence(kT3, "Save...."), Occurrence(kT3, ".odg")}};
    case Instruction::T4:
      return {kT4, {{19, 11}}};
    case Instruction::T5:
      return {kT5, {{11, 11}}};
  }
  return {};
}

void ApplyInstruction(QTextEdit* pane, const InstructionText& instruction) {
  // A line break takes one position in the document, as in the string, so the offsets fit.
  pane->setPlainText(instruction.text);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  for (const TextSpan& span : instruction.bold) {
    QTextCursor cursor(pane->document());
    cursor.setPosition(span.start);
    cursor.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(bold);
  }
}

}  // namespace tessary
