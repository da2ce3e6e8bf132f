// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CQuentaTransparentStatic: a text label without a background of its own,
// for text over a picture. It draws only its text, in black, left and top
// aligned, lines broken only at line breaks, "&" taken as a mnemonic prefix.
// A new text repaints the parent's area under the label first, so a shorter
// text leaves no trace of a longer one.

#include <QLabel>
#include <QString>

namespace tessary {

class CQuentaTransparentStatic : public QLabel {
  Q_OBJECT

 public:
  explicit CQuentaTransparentStatic(QWidget* parent = nullptr);
  explicit CQuentaTransparentStatic(const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessary
