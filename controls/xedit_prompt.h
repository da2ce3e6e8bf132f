// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CXEditPrompt: a line edit that shows a grey prompt while nothing has been
// entered. The prompt is never part of the text: text() and windowText() are
// empty while it shows. The first key press or mouse-button press ends it, as
// does setting any text other than the empty text or the prompt itself; once
// ended it never comes back, also when the edit is emptied again.
// Readers that run on a worker check isPromptShown() first (a plain bool read).

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <atomic>

namespace tessary {

class CXEditPrompt : public QLineEdit {
  Q_OBJECT

 public:
  explicit CXEditPrompt(QWidget* parent = nullptr);

  void setPromptText(const QString& prompt);
  QString promptText() const { return prompt_; }
  void setPromptColor(const QColor& color);
  QColor promptColor() const { return promptColor_; }

  bool isPromptShown() const { return promptShown_.load(); }

  // SetWindowText: empty (or the prompt) while the prompt shows changes
  // nothing; any other text ends the prompt.
  void setWindowText(const QString& text);
  QString windowText() const;  // empty while the prompt shows

 signals:
  void promptEnded();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void endPrompt();
  void applyPrompt();

  QString prompt_;
  QColor promptColor_{158, 158, 158};
  std::atomic<bool> promptShown_{true};
};

}  // namespace tessary
