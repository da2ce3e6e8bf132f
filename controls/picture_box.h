// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CPictureBox: the preview pane. It shows either a picture (decoded once when
// set, drawn stretched to the whole pane without keeping the aspect ratio) or
// the text of its state 0..6 on the button-face colour. A picture file that
// exists but cannot be decoded leaves the pane blank (no text either). The
// file is read completely when set and not kept open.

#include <QImage>
#include <QString>
#include <QWidget>

namespace tessary {

class CPictureBox : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStateCount = 7;
  static constexpr int kTextLeft = 10;
  static constexpr int kTextTop = 20;

  explicit CPictureBox(QWidget* parent = nullptr);

  // SetPicture: drops the current picture, stores the state, and decodes the
  // entry at `path` when one exists (an empty path never exists).
  void setPicture(const QString& path, int state);
  // SetPreview: setPicture, then repaint the whole pane later.
  void setPreview(const QString& path, int state);
  // Texts drawn over a picture: a caption along the bottom saying what the
  // picture is, and a notice along the top; empty texts draw nothing.
  void setOverlay(const QString& caption, const QString& notice);
  QString caption() const { return caption_; }
  QString notice() const { return notice_; }

  int state() const { return state_; }
  bool hasPicture() const { return hasPicture_; }   // an entry existed at the path
  bool isDecoded() const { return !image_.isNull(); }
  QImage picture() const { return image_; }
  QString text() const;  // the current state's text ("" for state 6)

  static QString stateText(int state);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintOverlay(QPainter& painter);

  int state_ = 0;
  bool hasPicture_ = false;
  QImage image_;
  QString caption_;
  QString notice_;
};

}  // namespace tessary
