// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// HtmlMessageBox: the modal box for every user message. Caption "Tessary",
// the information or question icon left of the text, buttons centred along
// the bottom on a background shaded from yellow at the edges to pale yellow
// in the middle. Two styles occur: kNotice (MB_OK | MB_ICONINFORMATION, 0x40)
// and kQuestion (MB_YESNO | MB_ICONQUESTION, 0x24). The answer is the Win32
// button id: IDOK, IDYES (6), IDNO, or IDCANCEL when an OK box is closed by
// Escape or its close button. A Yes/No box can only be answered Yes or No.
// The text is a small HTML subset ("<br>", <a href='target'>label</a>; all
// else shown as plain text); a link opens its target through the desktop.
//
// HtmlMessageBox::show() may be called from any thread: from a worker it
// opens the box on the user-interface thread without blocking that thread
// (the box stands on its own, the main window stays usable) and blocks only
// the worker until the box is closed.

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace tessary {

class HtmlMessageBox : public QDialog {
  Q_OBJECT

 public:
  // Win32 message-box flags and answers, as the callers pass and read them.
  static constexpr int MB_OK = 0x0;
  static constexpr int MB_YESNO = 0x4;
  static constexpr int MB_ICONQUESTION = 0x20;
  static constexpr int MB_ICONINFORMATION = 0x40;
  static constexpr int kNotice = MB_OK | MB_ICONINFORMATION;   // 0x40
  static constexpr int kQuestion = MB_YESNO | MB_ICONQUESTION;  // 0x24
  static constexpr int IDOK = 1;
  static constexpr int IDCANCEL = 2;
  static constexpr int IDYES = 6;
  static constexpr int IDNO = 7;

  static inline const QString kCaption = QStringLiteral("Tessary");

  HtmlMessageBox(QWidget* owner, const QString& html, int style);

  // Opens the box, waits until it is closed and returns the answer.
  static int show(QWidget* owner, const QString& html, int style);
  // Opens the box on the user-interface thread and returns at once; from any
  // thread. `closed` gets the answer there once the box has gone.
  static void open(QWidget* owner, const QString& html, int style, std::function<void(int)> closed = {});
  using QDialog::show;

  int answer() const { return answer_; }
  bool isQuestion() const { return question_; }
  QLabel* textLabel() const { return text_; }
  QPushButton* button(int answerId) const;  // nullptr when the box has no such button

  // Colour of the shaded background at column x of a box `width` wide.
  static QColor shadeAt(int x, int width);

 public slots:
  void done(int answer) override;
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  static int showHere(QWidget* owner, const QString& html, int style);
  static int showFromWorker(QWidget* owner, const QString& html, int style);

  bool question_ = false;
  int answer_ = IDCANCEL;
  QLabel* text_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
};

}  // namespace tessary
