// SPDX-License-Identifier: GPL-2.0-or-later
#include "controls/quenta_list_ctrl.h"

#include <QBitmap>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace tessary {
namespace {

// Each row is one top-level tree item that carries its own text, image index and int, so inserting
// or removing a row keeps these together. The row methods reach an item through item(), which
// gives null for a row out of range, and fall back to a default or do nothing. Mouse presses and
// keys go to the base class first, then move mark_ where the modifiers allow it, and then emit
// fileListSelect. Painting lays a grid line over each row and, with focus, a frame over the
// viewport.
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
const QColor kGridColor(0xd8, 0xd8, 0xd8);

// The focus frame of the current row, drawn on a row that is not selected,
// looks like a selection that Remove files would not find.
class FocusOnSelectedRowsOnly : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Ctrl with an arrow key can make a row current without selecting it. Only the painted focus
  // flag is cleared then; currentIndex() is left alone.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected)) option->state &= ~QStyle::State_HasFocus;
  }
};

}  // namespace

CQuentaListCtrl::CQuentaListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderLabels({QStringLiteral("File Name")});
  headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
  // A stretched last section would be forced to the viewport's width, and the minimum set on the
  // next line would not hold in a narrow list.
  header()->setStretchLastSection(false);
  setColumnWidth(0, kColumnWidth);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  // The delegate draws the focus per cell, which it leaves off unselected rows.
  setAllColumnsShowFocus(false);
  setItemDelegate(new FocusOnSelectedRowsOnly(this));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(20, 20));
  // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
  // report plain hovering.
  setMouseTracking(true);

  QPalette whiteRows = palette();
  whiteRows.setColor(QPalette::Base, Qt::white);
  setPalette(whiteRows);
}

// Rows store an index, not a picture, so they may be added before the images are set; their icons
// are rebuilt here.
void CQuentaListCtrl::setRowImages(const QList<QPixmap>& images) {
  images_ = images;
  for (int row = 0; row < rowCount(); ++row) applyImage(item(row));
}

void CQuentaListCtrl::setRowImageStrip(const QPixmap& strip, int imageWidth) {
  QList<QPixmap> images;
  // A width of 0 would never advance x. With a 110 pixel strip and width 20 the cuts start at 0,
  // 20, 40, 60 and 80, and the last 10 pixels are dropped.
  if (imageWidth > 0) {
    for (int x = 0; x + imageWidth <= strip.width(); x += imageWidth) {
      QPixmap image = strip.copy(x, 0, imageWidth, strip.height());
      // Black pixels become transparent wherever they are, inside the drawing as well as around
      // it.
      image.setMask(image.createMaskFromColor(Qt::black, Qt::MaskInColor));
      images.append(image);
    }
  }
  setRowImages(images);
}

int CQuentaListCtrl::rowCount() const { return topLevelItemCount(); }

int CQuentaListCtrl::addRow(const QString& text, int image, int data) {
  return insertRow(rowCount(), text, image, data);
}

int CQuentaListCtrl::insertRow(int row, const QString& text, int image, int data) {
  auto* newItem = new QTreeWidgetItem;
  newItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  newItem->setText(0, text);
  newItem->setData(0, kDataRole, data);
  newItem->setData(0, kImageRole, image);
  // Needs kImageRole to be set already, but not the item to be in the tree.
  applyImage(newItem);
  // With 3 rows, a request for row 7 or -1 becomes 3, which is also the index returned.
  if (row < 0 || row > rowCount()) row = rowCount();
  insertTopLevelItem(row, newItem);
  return row;
}

void CQuentaListCtrl::removeRow(int row) {
  // takeTopLevelItem hands ownership back, so the item must be deleted here.
  if (item(row)) delete takeTopLevelItem(row);
}

// Resetting the model also invalidates mark_, so selectionMark() gives -1 afterwards.
void CQuentaListCtrl::removeAllRows() { clear(); }

QString CQuentaListCtrl::rowText(int row) const {
  const QTreeWidgetItem* it = item(row);
  return it ? it->text(0) : QString();
}

void CQuentaListCtrl::setRowText(int row, const QString& text) {
  if (QTreeWidgetItem* it = item(row)) it->setText(0, text);
}

int CQuentaListCtrl::rowImage(int row) const {
  const QTreeWidgetItem* it = item(row);
  return it ? it->data(0, kImageRole).toInt() : -1;
}

void CQuentaListCtrl::setRowImage(int row, int image) {
  QTreeWidgetItem* it = item(row);
  if (!it) return;
  it->setData(0, kImageRole, image);
  applyImage(it);
}

int CQuentaListCtrl::rowData(int row) const {
  const QTreeWidgetItem* it = item(row);
  return it ? it->data(0, kDataRole).toInt() : 0;
}

void CQuentaListCtrl::setRowData(int row, int data) {
  if (QTreeWidgetItem* it = item(row)) it->setData(0, kDataRole, data);
}

bool CQuentaListCtrl::isRowSelected(int row) const {
  const QTreeWidgetItem* it = item(row);
  return it && it->isSelected();
}

void CQuentaListCtrl::setRowSelected(int row, bool selected) {
  if (QTreeWidgetItem* it = item(row)) it->setSelected(selected);
}

QList<int> CQuentaListCtrl::selectedRows() const {
  QList<int> rows;
  for (int row = 0; row < rowCount(); ++row) {
    if (item(row)->isSelected()) rows.append(row);
  }
  return rows;
}

int CQuentaListCtrl::selectionMark() const { return mark_.isValid() ? mark_.row() : -1; }

// The persistent index follows its item: a mark on row 5 reads 4 once row 2 is removed, and
// becomes invalid when its own row goes. A row out of range clears the mark.
void CQuentaListCtrl::setSelectionMark(int row) {
  QTreeWidgetItem* it = item(row);
  mark_ = it ? QPersistentModelIndex(indexFromItem(it)) : QPersistentModelIndex();
}

int CQuentaListCtrl::rowAt(const QPoint& viewportPos) const {
  const QModelIndex index = indexAt(viewportPos);
  return index.isValid() ? index.row() : -1;
}

QTreeWidgetItem* CQuentaListCtrl::item(int row) const {
  return row >= 0 && row < topLevelItemCount() ? topLevelItem(row) : nullptr;
}

// An index without an image sets an empty icon, so an earlier one does not linger.
void CQuentaListCtrl::applyImage(QTreeWidgetItem* it) const {
  const int image = it->data(0, kImageRole).toInt();
  it->setIcon(0, image >= 0 && image < images_.size() ? QIcon(images_[image]) : QIcon());
}

void CQuentaListCtrl::reportSelectionMark() {
  if (mark_.isValid()) emit fileListSelect(mark_.row());
}

// Key events are reported here rather than in keyPressEvent so that keys the
// widget itself consumes for focus moves (Tab) are reported too.
bool CQuentaListCtrl::event(QEvent* event) {
  const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
  // The base class dispatches to keyPressEvent, which may move mark_, so the report must come
  // after it. Down from row 2 thus reports 3, and releasing the key reports 3 again.
  const bool handled = QTreeWidget::event(event);
  if (isKey) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // An auto-repeated key reports once per repeat, as its presses do.
    if (!(event->type() == QEvent::KeyRelease && key->isAutoRepeat())) reportSelectionMark();
  }
  return handled;
}

void CQuentaListCtrl::keyPressEvent(QKeyEvent* event) {
  const QModelIndex before = currentIndex();
  QTreeWidget::keyPressEvent(event);
  const QModelIndex after = currentIndex();
  // Shift+Down from row 2 extends the selection to row 3 but leaves the mark, so event() reports
  // 2.
  const bool extendsOrMovesFocusOnly = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  if (after.isValid() && after != before && !extendsOrMovesFocusOnly) mark_ = after;
}

void CQuentaListCtrl::mousePressEvent(QMouseEvent* event) {
  QTreeWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const int row = rowAt(event->position().toPoint());
  if (row < 0) return;
  // A Shift click on row 6 with the mark on 2 emits 6 but keeps 2 as the mark, which the next key
  // reports.
  if (!(event->modifiers() & Qt::ShiftModifier)) setSelectionMark(row);
  emit fileListSelect(row);
}

void CQuentaListCtrl::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  // A viewport of 1200 gives a column of 1200; one of 600 keeps 900 and scrolls sideways.
  setColumnWidth(0, std::max(kColumnWidth, viewport()->width()));
}

void CQuentaListCtrl::paintEvent(QPaintEvent* event) {
  QTreeWidget::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(viewport());
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  // The 2 pixel pen straddles the rectangle's edge; the inset of 1 keeps its outer half inside the
  // viewport.
  painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

void CQuentaListCtrl::focusInEvent(QFocusEvent* event) {
  QTreeWidget::focusInEvent(event);
  viewport()->update();
}

void CQuentaListCtrl::focusOutEvent(QFocusEvent* event) {
  QTreeWidget::focusOutEvent(event);
  viewport()->update();
}

void CQuentaListCtrl::scrollContentsBy(int dx, int dy) {
  QTreeWidget::scrollContentsBy(dx, dy);
  // Scrolling may shift pixels already painted, which would drag pieces of the focus frame along
  // with the rows.
  viewport()->update();
}

void CQuentaListCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) emit hoverText(text);
  }
  QTreeWidget::mouseMoveEvent(event);
}

bool CQuentaListCtrl::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
  if (text.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    // Passing the row's rectangle makes the tip go away when the pointer leaves that row.
    QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
  }
  return true;
}

void CQuentaListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  // The row goes first, or its selection background would cover the line. The painter is shared
  // between rows, hence the save and restore around the pen.
  QTreeWidget::drawRow(painter, option, index);
  painter->save();
  painter->setPen(kGridColor);
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  painter->restore();
}

}  // namespace tessary
