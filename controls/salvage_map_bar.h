// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CSalvageMapBar: a bar across a damaged file's bytes, each stretch coloured by
// what it became (kind 0 member recovered whole, 1 in part, 2 damaged, 3 not
// part of any member). A stretch too short to see still gets one pixel, so
// damage never vanishes from the picture. Hovering shows the stretch's bytes
// and the members that lie in it.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tessary {

class CSalvageMapBar : public QWidget {
  Q_OBJECT

 public:
  struct Stretch {
    qint64 from = 0, to = 0;
    int kind = 3;
  };
  static constexpr int kKindCount = 4;

  explicit CSalvageMapBar(QWidget* parent = nullptr);

  // `members` names, per stretch, the members it holds ("" for none).
  void setStretches(const QList<Stretch>& stretches, qint64 fileSize, const QStringList& members = {});
  QList<Stretch> stretches() const { return stretches_; }
  // What hovering stretch `index` shows.
  QString stretchTip(int index) const;

  static QColor kindColour(int kind);
  static QString kindText(int kind);
  // The stretch under x (widget coordinates), -1 if none.
  int stretchAt(int x) const;

  QSize sizeHint() const override { return {300, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRect stretchRect(const Stretch& stretch) const;

  QList<Stretch> stretches_;
  QStringList members_;
  qint64 fileSize_ = 0;
};

}  // namespace tessary
