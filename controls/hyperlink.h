// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CHyperLink: a label that opens its target (a web page, or a "mailto:"
// address) through the desktop when clicked. Hand cursor; tooltip and status
// tip carry the target. Text colour RGB(0,0,238), RGB(85,26,139) once
// visited, RGB(255,0,0) while the mouse is over it; with UnderlineAlways the
// text is always underlined. A failed open beeps, shows a warning with the
// target and leaves the label unvisited. The label sizes itself to its text.

#include <QColor>
#include <QLabel>
#include <QString>

namespace tessary {

class CHyperLink : public QLabel {
  Q_OBJECT

 public:
  enum UnderlineMode { UnderlineNever, UnderlineHover, UnderlineAlways };

  static inline const QColor kLinkColor{0, 0, 238};
  static inline const QColor kVisitedColor{85, 26, 139};
  static inline const QColor kHoverColor{255, 0, 0};

  explicit CHyperLink(QWidget* parent = nullptr);
  explicit CHyperLink(const QString& text, QWidget* parent = nullptr);

  void setUrl(const QString& target);
  QString url() const { return target_; }

  void setUnderline(UnderlineMode mode);
  UnderlineMode underline() const { return underline_; }

  bool isVisited() const { return visited_; }
  void setVisited(bool visited);
  bool isHovered() const { return hovered_; }

  QColor textColor() const;

  void setText(const QString& text);

 public slots:
  // Opens the target; true when the desktop accepted it.
  bool follow();

 signals:
  void followed(const QString& target, bool opened);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void applyLook();

  QString target_;
  UnderlineMode underline_ = UnderlineHover;
  bool visited_ = false;
  bool hovered_ = false;
};

}  // namespace tessary
