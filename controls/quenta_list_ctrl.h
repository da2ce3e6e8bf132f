// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// CQuentaListCtrl: the report list of the files chosen for repair, one row per
// file, one column "File Name" holding the full path. Each row has an image
// index into the row images (kImageFailed, kImageRepaired, kImageNotRepaired,
// kImageRepairedInPart, kImageNothingFound)
// and an int of item data (1 = repaired). A left click on a row, and every key
// press or release while a selection mark exists, emits fileListSelect(row)
// after the list has handled the event (the stand-in for WM_FILE_LIST_SELECT;
// the view connects it directly, so the preview is shown before the handler
// returns). Hovering a cell with text emits hoverText(text) for the status
// bar; tooltips carry the cell's full text. Rows may only be changed on the
// user-interface thread. The column is at least kColumnWidth wide and fills a
// wider list, so that a row is selected and highlighted across its width.
// While it has the focus the list is framed in the highlight colour, also when
// no row is selected.

#include <QList>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QString>
#include <QTreeWidget>

namespace tessary {

class CQuentaListCtrl : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr int WM_FILE_LIST_SELECT = 0x497;  // the window message this stands in for
  static constexpr int kImageFailed = 0;
  static constexpr int kImageRepaired = 1;
  static constexpr int kImageNotRepaired = 2;
  static constexpr int kImageRepairedInPart = 3;
  static constexpr int kImageNothingFound = 4;
  static constexpr int kColumnWidth = 900;

  explicit CQuentaListCtrl(QWidget* parent = nullptr);

  // Images by index; a row whose index has no image shows none.
  void setRowImages(const QList<QPixmap>& images);
  // Cuts a strip of square images side by side, black as the mask colour.
  void setRowImageStrip(const QPixmap& strip, int imageWidth = 20);
  QList<QPixmap> rowImages() const { return images_; }

  int rowCount() const;
  // Appends a row; returns its index.
  int addRow(const QString& text, int image = kImageNotRepaired, int data = 0);
  // Inserts before `row` (appends when row is out of range); returns the index.
  int insertRow(int row, const QString& text, int image = kImageNotRepaired, int data = 0);
  void removeRow(int row);
  void removeAllRows();

  QString rowText(int row) const;
  void setRowText(int row, const QString& text);
  int rowImage(int row) const;  // -1 for a row that does not exist
  void setRowImage(int row, int image);
  int rowData(int row) const;   // 0 for a row that does not exist
  void setRowData(int row, int data);

  bool isRowSelected(int row) const;
  void setRowSelected(int row, bool selected);
  QList<int> selectedRows() const;  // ascending

  // The row on which the user last started a selection, -1 if none.
  int selectionMark() const;
  void setSelectionMark(int row);

  // The row under a point of the viewport, -1 below the last row.
  int rowAt(const QPoint& viewportPos) const;

 signals:
  void fileListSelect(int row);
  void hoverText(const QString& text);

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // The background picture stays put: what scrolls is repainted, not moved.
  void scrollContentsBy(int dx, int dy) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

 private:
  QTreeWidgetItem* item(int row) const;
  void applyImage(QTreeWidgetItem* item) const;
  void reportSelectionMark();

  QList<QPixmap> images_;
  QPersistentModelIndex mark_;
};

}  // namespace tessary
