// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/xedit_prompt.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

namespace tessary {

// Keeps one flag, true from construction, that says whether the prompt still shows, and paints the
// prompt as the line edit's placeholder. Key presses, mouse presses and non-empty text all lead to
// endPrompt, which clears the flag for good. Later changes to the prompt or its colour are stored,
// but applyPrompt shows an empty placeholder once the flag is down.
CXEditPrompt::CXEditPrompt(QWidget* parent) : QLineEdit(parent) {
  // The background stays the window colour, also while the edit is disabled.
  QPalette look = palette();
  look.setColor(QPalette::Disabled, QPalette::Base, look.color(QPalette::Active, QPalette::Base));
  setPalette(look);
  // Text arriving by any other road (setText, a drop) ends the prompt too.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!text.isEmpty()) endPrompt();
  });
  applyPrompt();
}

void CXEditPrompt::setPromptText(const QString& prompt) {
  prompt_ = prompt;
  applyPrompt();
}

void CXEditPrompt::setPromptColor(const QColor& color) {
  promptColor_ = color;
  applyPrompt();
}

void CXEditPrompt::setWindowText(const QString& text) {
  if (isPromptShown() && (text.isEmpty() || text == prompt_)) return;
  // Ending the prompt first means promptEnded goes out before textChanged; the handler that
  // setText then triggers finds the flag down and does nothing.
  endPrompt();
  setText(text);
}

QString CXEditPrompt::windowText() const { return isPromptShown() ? QString() : text(); }

void CXEditPrompt::keyPressEvent(QKeyEvent* event) {
  endPrompt();
  QLineEdit::keyPressEvent(event);
}

void CXEditPrompt::mousePressEvent(QMouseEvent* event) {
  endPrompt();
  QLineEdit::mousePressEvent(event);
}

void CXEditPrompt::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (isPromptShown()) {
    deselect();
    end(false);
  }
}

void CXEditPrompt::endPrompt() {
  // The exchange returns the old value, so however many roads lead here, promptEnded is emitted
  // once.
  if (!promptShown_.exchange(false)) return;
  setPlaceholderText(QString());
  emit promptEnded();
}

void CXEditPrompt::applyPrompt() {
  QPalette look = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    look.setColor(group, QPalette::PlaceholderText, promptColor_);
  }
  setPalette(look);
  setPlaceholderText(isPromptShown() ? prompt_ : QString());
}

}  // namespace tessary
