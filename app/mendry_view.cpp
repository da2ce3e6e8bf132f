// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/mendry_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <sys/stat.h>

#include <algorithm>

#include "app/artwork.h"
#include "app/busy_work.h"
#include "app/control_ids.h"
#include "app/instruction_text.h"
#include "app/main_frame.h"
#include "app/rebuilt_preview.h"
#include "app/salvage_report_pane.h"
#include "app/ui_run_view.h"
#include "app/view_layout.h"
#include "controls/est_progress_ctrl.h"
#include "controls/picture_box.h"
#include "controls/quenta_list_ctrl.h"
#include "controls/xedit_prompt.h"
#include "jobs/preview_lookup.h"
#include "jobs/work_area.h"

namespace tessary {
namespace {

// Builds the view's controls, places them, and keeps preview, report and buttons in step with the
// file list and the runs. A run reaches the controls through the small setters here, while the
// user's selection leads to OnFileListSelect, which brings picture, report and the rebuilt-drawing
// button up to date. selectedRow_ names the row being shown, and reports_ is keyed by row number,
// so both must be corrected when rows move. Changes in visibility go through Relayout, and the
// allowed flags tell the frame which commands to enable.
constexpr int kHoverTextLimit = 259;
// The width in pixels the destination field must keep before Relayout puts the location label on
// one line.
constexpr int kRoomForAPath = 300;

// Faces asked for by name come back as whatever the font configuration puts in
// their place (a serif for Times New Roman); the desktop's own font matches
// the menus and dialogs around the view.
QFont UiFont(bool bold = false) {
  QFont font = QApplication::font();
  font.setBold(bold);
  return font;
}

// Wide enough for its text and icon, never narrower than laid out.
QRect FitToText(QRect place, const QWidget* widget) {
  place.setWidth(std::max(place.width(), widget->sizeHint().width()));
  return place;
}

// The same for a control kept at the right: it grows to the left.
QRect FitToTextLeftwards(QRect place, const QWidget* widget) {
  // QRect's right edge is inclusive, hence the + 1. A place from 500 to 579 whose widget wants 100
  // pixels becomes 480 to 579.
  place.setLeft(std::min(place.left(), place.right() + 1 - widget->sizeHint().width()));
  return place;
}

// Keeps its place unless the control on its right grew into it.
QRect LeftOf(QRect place, const QRect& right) {
  // With the right-hand control starting at 500 the right edge is at most 494, which leaves 5 free
  // pixels. The width is kept.
  place.moveRight(std::min(place.right(), right.left() - 6));
  return place;
}

// Keeps its place unless the control on its left grew into it.
QRect RightOf(QRect place, const QWidget* left) {
  // Reads the neighbour's current geometry, so the neighbour must have been placed first.
  place.moveLeft(std::max(place.left(), left->geometry().right() + 6));
  return place;
}

// The stored thumbnail shows the drawing when it was last saved, not what
// came back; say so, and say when the content itself did not come back whole.
QString PreviewCaption(const std::string& picturePath) {
  const std::string thumbnail = "/Thumbnails/thumbnail.png";
  // The length is tested first, because the unsigned subtraction would wrap for a path shorter
  // than the ending.
  const bool isThumbnail = picturePath.size() >= thumbnail.size() &&
                           picturePath.compare(picturePath.size() - thumbnail.size(), thumbnail.size(), thumbnail) == 0;
  return isThumbnail ? QStringLiteral("The drawing as last saved") : QStringLiteral("A picture from the drawing");
}

// A replaced content is reported ahead of a cut one, since then nothing of the drawing's own
// content is left. An empty string means there is nothing to warn about.
QString ContentNotice(const SalvageReport& report) {
  if (report.contentFromTemplate)
    return QStringLiteral("The content was lost and replaced by an empty page: the repaired drawing does not look like this.");
  for (const auto& member : report.members)
    if (member.path == "content.xml" && member.outcome != ExtractOutcome::Whole)
      return QStringLiteral("The content was cut: the repaired drawing holds less than this.");
  return QString();
}

// lstat does not follow links, so a link counts as existing even if its target is gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// The text a control shows as its window text, for the status bar.
QString WindowText(QObject* object) {
  // This covers the check box as well as the push buttons. Controls of other kinds end at the
  // empty string, which clears the status text.
  if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
  if (auto* prompt = qobject_cast<CXEditPrompt*>(object)) return prompt->windowText();
  if (auto* edit = qobject_cast<QTextEdit*>(object)) return edit->toPlainText();
  return QString();
}

}  // namespace

// SetStartState works on the widgets from CreateControls and adds the progress controls;
// SetTabOrder comes last because it needs the finished set. The opaque attribute means Qt does not
// erase the background, so paintEvent has to fill it. Filtering its own events lets the view clear
// the status text when the mouse is over bare ground.
CMendryView::CMendryView(CMainFrame* frame)
    : QWidget(frame),
      frame_(frame),
      textFont_(UiFont()),
      headingFont_(UiFont(true)),
      runView_(std::make_unique<UiRunView>(*this, frame->RunningFlag())) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);
  setMouseTracking(true);
  installEventFilter(this);
  CreateControls();
  SetStartState();
  SetTabOrder();
}

CMendryView::~CMendryView() { StopWorkers(); }

QPushButton* CMendryView::CreateButton(const char* name, const QString& text, const QString& tip, int picture,
                                       QSize size) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setIcon(QIcon(Artwork(picture)));
  button->setIconSize(size);
  // Reached with Tab, but a click leaves the focus where it was.
  button->setFocusPolicy(Qt::TabFocus);
  WatchHover(button);
  return button;
}

QLabel* CMendryView::CreateLabel(const QString& text, const QFont& font) {
  auto* label = new QLabel(text, this);
  label->setObjectName(ids::kLabel);
  label->setFont(font);
  WatchHover(label);
  return label;
}

// Mouse moves over a control write its text into the status bar. They stop at
// the control, so the view does not overwrite the text with its own.
void CMendryView::WatchHover(QWidget* widget) {
  // A scroll area receives mouse events on its viewport, so the filter goes there; eventFilter
  // finds the way back to the area.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) widget = area->viewport();
  widget->setMouseTracking(true);
  widget->setAttribute(Qt::WA_NoMousePropagation);
  widget->installEventFilter(this);
}

void CMendryView::CreateControls() {
  fileList_ = new CQuentaListCtrl(this);
  fileList_->setObjectName(ids::kFileList);
  fileList_->setRowImageStrip(Artwork(351), 20);
  WatchHover(fileList_);
  connect(fileList_, &CQuentaListCtrl::fileListSelect, this, &CMendryView::OnRowReported);
  // This signal comes with changes made from code too, which is why ReplaceFileRow has to hold
  // FollowSelection back.
  connect(fileList_, &QTreeWidget::itemSelectionChanged, this, &CMendryView::FollowSelection);
  connect(fileList_, &CQuentaListCtrl::hoverText, frame_, &CMainFrame::SetStatusText);

  const QSize picture(23, 20);
  selectButton_ = CreateButton(ids::kSelectButton, "Select files", "Select file(s)", 331, picture);
  removeButton_ = CreateButton(ids::kRemoveButton, "Remove files", "Remove file(s)", 333, picture);
  repairButton_ = CreateButton(ids::kRepairButton, "Repair files", "Repair file(s)", 332, picture);
  saveButton_ = CreateButton(ids::kSaveButton, "Save...", "Save file(s)", 337, QSize(20, 20));
  stopButton_ = CreateButton(ids::kStopButton, "Stop", "Stop", 334, picture);
  exitButton_ = CreateButton(ids::kExitButton, "Exit", "Exit", 335, picture);
  connect(selectButton_, &QPushButton::clicked, this, &CMendryView::SelectFiles);
  connect(removeButton_, &QPushButton::clicked, this, &CMendryView::RemoveFiles);
  connect(repairButton_, &QPushButton::clicked, this, &CMendryView::RepairFiles);
  connect(saveButton_, &QPushButton::clicked, this, &CMendryView::SaveFiles);
  connect(stopButton_, &QPushButton::clicked, this, &CMendryView::StopRun);
  connect(exitButton_, &QPushButton::clicked, this, &CMendryView::ExitApp);

  locationLabel_ = CreateLabel("Please select location to save repaired file(s):", headingFont_);
  locationLabel_->setWordWrap(true);

  previewPane_ = new CPictureBox(this);
  previewPane_->setObjectName(ids::kPreviewPane);
  WatchHover(previewPane_);

  reportPane_ = new CSalvageReportPane(this);
  reportPane_->hide();

  rebuiltPreview_ = new CRebuiltPreview(this);
  connect(rebuiltPreview_, &CRebuiltPreview::rendered, this, &CMendryView::OnRebuiltRendered);
  connect(rebuiltPreview_, &CRebuiltPreview::failed, this, &CMendryView::OnRebuiltFailed);
  rebuiltButton_ = new QPushButton(QStringLiteral("Stored thumbnail"), this);
  // As wide as its longer caption, so that neither touches the edges.
  rebuiltButton_->setMinimumWidth(rebuiltButton_->sizeHint().width());
  rebuiltButton_->setText(QStringLiteral("Rebuilt drawing"));
  rebuiltButton_->setObjectName("rebuiltPreviewButton");
  rebuiltButton_->setToolTip(QStringLiteral("Show the first page of the repaired drawing, rendered by LibreOffice"));
  rebuiltButton_->setFocusPolicy(Qt::TabFocus);
  rebuiltButton_->hide();
  WatchHover(rebuiltButton_);
  connect(rebuiltButton_, &QPushButton::clicked, this, &CMendryView::ToggleRebuiltPreview);

  logPane_ = new QTextEdit(this);
  logPane_->setObjectName(ids::kLogPane);
  logPane_->setReadOnly(true);
  // Without this Tab would stay in the log instead of moving on along the order from SetTabOrder.
  logPane_->setTabChangesFocus(true);
  logPane_->setLineWrapMode(QTextEdit::NoWrap);
  logPane_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  logPane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QFont logFont = logPane_->font();
  logFont.setBold(true);
  logPane_->document()->setDefaultFont(logFont);
  logPane_->setPlainText(kStartLogText);
  WatchHover(logPane_);

  instructionPane_ = new QTextEdit(this);
  instructionPane_->setObjectName(ids::kInstructionPane);
  instructionPane_->setReadOnly(true);
  instructionPane_->setFrameShape(QFrame::NoFrame);
  instructionPane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  instructionPane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Pane and viewport are see-through so that the footer drawn by paintEvent shows behind the
  // text.
  instructionPane_->setAttribute(Qt::WA_TranslucentBackground);
  instructionPane_->viewport()->setAutoFillBackground(false);
  instructionPane_->setStyleSheet("QTextEdit { background: transparent; }");
  instructionPane_->document()->setDocumentMargin(0);
  instructionPane_->setFocusPolicy(Qt::NoFocus);
  instructionPane_->document()->setDefaultFont(UiFont());
  SetInstruction(Instruction::T1);
  WatchHover(instructionPane_);

  destinationField_ = new CXEditPrompt(this);
  destinationField_->setObjectName(ids::kDestinationField);
  destinationField_->setFont(textFont_);
  destinationField_->setPromptText("<Please enter valid path to save repaired Draw file(s)> ");
  destinationField_->setPromptColor(QColor(158, 158, 158));
  WatchHover(destinationField_);

  browseButton_ = CreateButton(ids::kBrowseButton, "...", "Browse folder", 336, picture);
  connect(browseButton_, &QPushButton::clicked, this, &CMendryView::BrowseFolder);

  previewLabel_ = CreateLabel("File preview:", headingFont_);

  scanList_ = new QTreeWidget(this);
  scanList_->setObjectName(ids::kScanList);
  scanList_->setHeaderLabels({"File Name"});
  scanList_->header()->setStretchLastSection(false);
  scanList_->header()->setMinimumSectionSize(0);
  scanList_->setColumnWidth(0, 0);
  scanList_->hide();

  extractMedia_ = new QCheckBox("Extract Media..", this);
  extractMedia_->setObjectName(ids::kExtractMedia);
  extractMedia_->setFont(textFont_);
  WatchHover(extractMedia_);
}

// Brings the controls to the state before files are chosen: destination, repair and remove are
// off, select is on. It also clears away a work area that still exists and creates the progress
// controls.
void CMendryView::SetStartState() {
  EnableDestinationControls(false);
  SetFlag(repairAllowed_, false);
  repairButton_->setEnabled(false);
  removeButton_->setEnabled(false);
  stopButton_->hide();
  // Registered before the wipe below, so that the frame can already ask Busy() while it runs.
  frame_->SetMainView(this);
  extractMedia_->setChecked(true);
  ClearScanList();
  const std::string root = WorkAreaRoot();
  if (Exists(root)) ResetPreviewAndWipe(root);
  selectButton_->setEnabled(true);
  SetFlag(selectAllowed_, true);

  // Relayout takes a null fileProgressLabel_ to mean that controls are still missing, and it tests
  // no other pointer. No layout may therefore run between this line and the creation of
  // totalProgress_; ShowProgressControls then makes the first real one.
  fileProgressLabel_ = CreateLabel("File progress:", textFont_);
  totalProgressLabel_ = CreateLabel("Total files progress:", textFont_);
  fileProgress_ = new CEstProgressCtrl(this);
  fileProgress_->setObjectName(ids::kFileProgress);
  totalProgress_ = new CEstProgressCtrl(this);
  totalProgress_->setObjectName(ids::kTotalProgress);
  WatchHover(fileProgress_);
  WatchHover(totalProgress_);
  ShowProgressControls(false, false);
}

// Tab follows the layout: top to bottom, left to right.
void CMendryView::SetTabOrder() {
  const QList<QWidget*> order = {selectButton_, removeButton_, repairButton_, fileList_, rebuiltButton_,
                                 destinationField_, browseButton_, saveButton_, extractMedia_, logPane_,
                                 reportPane_->memberTable(), stopButton_, exitButton_};
  // Widgets that Tab would pass over are raised to StrongFocus, or their place in the chain would
  // have no effect.
  for (QWidget* widget : order)
    if (widget->focusPolicy() == Qt::NoFocus || widget->focusPolicy() == Qt::ClickFocus)
      widget->setFocusPolicy(Qt::StrongFocus);
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// Signals real changes only, so setting the same value again costs the frame no update. The flag
// must be changed before the signal, because the frame reads it back in the slot.
void CMendryView::SetFlag(bool& flag, bool value) {
  if (flag == value) return;
  flag = value;
  emit commandFlagsChanged();
}

// Changes the flag behind the menu and toolbar command. The view's own button is separate and is
// switched with EnableControl.
void CMendryView::SetCommandAllowed(Command command, bool allowed) {
  switch (command) {
    case Command::Select:
      SetFlag(selectAllowed_, allowed);
      break;
    case Command::Repair:
      SetFlag(repairAllowed_, allowed);
      break;
    case Command::Save:
      SetFlag(saveAllowed_, allowed);
      break;
  }
}

std::atomic<int>& CMendryView::RunningFlag() { return frame_->RunningFlag(); }

// Writes through a cursor of its own, so the user's selection in the log is not moved. No line end
// is added: the text must bring its own, and "a\r\n" is inserted as "a\n". Afterwards the log is
// scrolled to its end.
void CMendryView::AppendLog(const QString& text, const QColor& colour) {
  QTextCursor cursor(logPane_->document());
  cursor.movePosition(QTextCursor::End);
  QTextCharFormat format = cursor.charFormat();
  format.setForeground(colour);
  QString lines = text;
  lines.remove(QLatin1Char('\r'));
  cursor.insertText(lines, format);
  logPane_->verticalScrollBar()->setValue(logPane_->verticalScrollBar()->maximum());
}

void CMendryView::SetLogText(const QString& text) { logPane_->setPlainText(text); }

// Switches the whole saving group together. The flag also decides about the frame's Browse folder
// command.
void CMendryView::EnableDestinationControls(bool enabled) {
  SetFlag(saveAllowed_, enabled);
  browseButton_->setEnabled(enabled);
  saveButton_->setEnabled(enabled);
  extractMedia_->setEnabled(enabled);
  destinationField_->setEnabled(enabled);
}

void CMendryView::ShowProgressControls(bool fileProgress, bool totalProgress) {
  fileProgressLabel_->setVisible(fileProgress);
  totalProgressLabel_->setVisible(totalProgress);
  fileProgress_->setVisible(fileProgress);
  totalProgress_->setVisible(totalProgress);
  // Relayout reads the labels' hidden state, so it has to follow the visibility changes.
  Relayout();
}

void CMendryView::SetInstruction(Instruction id, bool boldPreview) {
  ApplyInstruction(instructionPane_, InstructionFor(id, boldPreview));
}

// Clears the overlay first, so that a caption does not stay on the next picture. Callers that want
// one must set it after this call.
void CMendryView::SetPreview(const QString& picturePath, int state) {
  previewPane_->setOverlay(QString(), QString());
  previewPane_->setPreview(picturePath, state);
}

// Shows a run's picture unless the user has a row on display that is still selected; then that row
// is refreshed and the run's picture is ignored.
void CMendryView::ShowRunPreview(const QString& picturePath, int state) {
  if (selectedRow_ >= 0 && fileList_->isRowSelected(selectedRow_)) {
    OnFileListSelect(selectedRow_);
    return;
  }
  ForgetShownRow();
  SetPreview(picturePath, state);
}

QWidget* CMendryView::ControlWidget(Control control) const {
  switch (control) {
    case Control::SelectFiles:
      return selectButton_;
    case Control::RemoveFiles:
      return removeButton_;
    case Control::SaveFiles:
      return saveButton_;
    case Control::Destination:
      return destinationField_;
    case Control::Browse:
      return browseButton_;
    case Control::Stop:
      return stopButton_;
    case Control::ExtractMedia:
      return extractMedia_;
    case Control::RepairFiles:
      return repairButton_;
  }
  return nullptr;
}

// A value without a widget gives null from ControlWidget and is passed over, as in ShowControl.
void CMendryView::EnableControl(Control control, bool enabled) {
  if (QWidget* w = ControlWidget(control))
    w->setEnabled(enabled);
}

void CMendryView::ShowControl(Control control, bool shown) {
  if (QWidget* w = ControlWidget(control))
    w->setVisible(shown);
}

// Places the controls from the computed layout and then corrects it for captions that need more
// room. Neighbours are placed in the direction in which they push: the top buttons from left to
// right, the save and exit rows from right to left.
void CMendryView::Relayout() {
  if (!fileProgressLabel_) return;  // still creating the controls
  // isHidden is used rather than isVisible, because the latter is also false while the window
  // itself is not yet shown.
  const ViewLayout l =
      ComputeViewLayout(width(), height(), !fileProgressLabel_->isHidden(), !totalProgressLabel_->isHidden());
  // The three buttons keep their places unless a wider caption pushes them on.
  selectButton_->setGeometry(FitToText(l.selectButton, selectButton_));
  removeButton_->setGeometry(FitToText(RightOf(l.removeButton, selectButton_), removeButton_));
  repairButton_->setGeometry(FitToText(RightOf(l.repairButton, removeButton_), repairButton_));
  previewLabel_->setGeometry(l.previewLabel);
  fileList_->setGeometry(l.fileList);
  ApplyListWatermark(l.listWatermark);
  // Rebuilt drawing sits under the preview it changes, inside the pane's place.
  QRect pane = l.previewPane;
  if (!rebuiltButton_->isHidden()) {
    // For a pane ending at 500 the button takes 476 to 500 and the pane then ends at 470, which
    // leaves 5 pixels between them.
    const int w = std::min(rebuiltButton_->minimumWidth(), pane.width());
    rebuiltButton_->setGeometry(pane.right() + 1 - w, pane.bottom() - 24, w, 25);
    pane.setBottom(pane.bottom() - 30);
  }
  previewPane_->setGeometry(pane);
  const QRect save = FitToTextLeftwards(l.saveButton, saveButton_);
  const QRect browse = FitToTextLeftwards(LeftOf(l.browseButton, save), browseButton_);
  QRect destination = l.destinationField;
  // The field gives way to Browse, which may itself have been pushed left by a wide Save caption.
  destination.setRight(std::min(destination.right(), browse.left() - 6));
  // The location label takes one line where the field keeps room to show a
  // path; else it breaks in two within its own width.
  QRect location = l.locationLabel;
  const int oneLine = locationLabel_->fontMetrics().horizontalAdvance(locationLabel_->text()) + 4;
  // Example: a label at 10 needing 324 pixels and a field ending at 700 leave 360, enough for one
  // line, and the field then starts at 339. Ending at 600 it would leave 260, and the label keeps
  // its own width.
  if (oneLine > location.width() && destination.right() - (location.left() + oneLine + 6) >= kRoomForAPath) {
    location.setWidth(oneLine);
    destination.setLeft(location.right() + 6);
  }
  locationLabel_->setGeometry(location);
  destinationField_->setGeometry(destination);
  browseButton_->setGeometry(browse);
  saveButton_->setGeometry(save);
  extractMedia_->setGeometry(l.extractMedia);
  const QRect exit = FitToTextLeftwards(l.exitButton, exitButton_);
  exitButton_->setGeometry(exit);
  stopButton_->setGeometry(FitToTextLeftwards(LeftOf(l.stopButton, exit), stopButton_));
  // Three lines of instructions stay unbroken where the footer has room.
  QRect instruction = l.instructionPane;
  // Uses the Stop button's new place, so that button must be set first. It counts even while it is
  // hidden, so the text does not shift when a run starts.
  instruction.setRight(std::max(instruction.right(), stopButton_->geometry().left() - 10));
  instructionPane_->setGeometry(instruction);
  if (!reportPane_->isHidden()) {
    // The report shares the log's place, so the log gets the whole of it back when the report is
    // hidden.
    const auto [log, report] = SplitForReport(l.logPane);
    logPane_->setGeometry(log);
    reportPane_->setGeometry(report);
  } else {
    logPane_->setGeometry(l.logPane);
  }
  // The layout may hold no place for a progress control; its geometry is then left alone.
  if (l.fileProgressLabel) fileProgressLabel_->setGeometry(*l.fileProgressLabel);
  if (l.fileProgressBar) fileProgress_->setGeometry(*l.fileProgressBar);
  if (l.totalProgressLabel) totalProgressLabel_->setGeometry(*l.totalProgressLabel);
  if (l.totalProgressBar) totalProgress_->setGeometry(*l.totalProgressBar);
}

void CMendryView::ApplyListWatermark(QSize size) {
  if (size == watermarkSize_ || size.width() <= 0 || size.height() <= 0) return;
  // Noted before the picture is checked, so scaling, or a failed look-up, happens once per size
  // and not on every layout.
  watermarkSize_ = size;
  const QPixmap watermark = Artwork(352);
  if (watermark.isNull()) return;
  QPalette palette = fileList_->viewport()->palette();
  palette.setBrush(QPalette::Base, QBrush(watermark.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  fileList_->viewport()->setPalette(palette);
  fileList_->viewport()->update();
}

void CMendryView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

// Paints header, body and footer, with plain colours where a picture is missing.
void CMendryView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int cx = width();
  const int cy = height();
  const QPixmap header = Artwork(316);
  if (header.isNull()) {
    painter.fillRect(0, 0, cx, 72, QColor(120, 84, 24));
  } else {
    painter.drawPixmap(0, 0, header);
    const QPixmap filler = Artwork(315);
    // The header picture starts at the left and the filler is stretched from x = 400 to the right
    // edge.
    if (cx > 400 && !filler.isNull()) painter.drawPixmap(QRect(400, 0, cx - 400, filler.height()), filler);
  }
  // The body reaches 10 rows into the footer's place: at height 600 it fills 72 to 549, and the
  // footer is then drawn over it from 540. The footer must therefore come second.
  painter.fillRect(QRect(QPoint(0, 72), QPoint(cx - 1, cy - 51)), kBodyColour);
  const QPixmap footer = Artwork(312);
  if (footer.isNull())
    painter.fillRect(0, cy - 60, cx, 60, QColor(226, 196, 96));
  else
    painter.drawPixmap(QRect(0, cy - 60, cx, footer.height()), footer);
  const QPixmap sign = Artwork(311);
  if (!sign.isNull()) painter.drawPixmap(0, cy - 60, sign);
}

// Turns mouse moves over a watched control into status text and passes the event on.
bool CMendryView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove && watched != scanList_) {
    QObject* control = watched;
    // For a viewport the text belongs to its parent, the scroll area.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(watched->parent()); area && area->viewport() == watched)
      control = area;
    frame_->SetStatusText(WindowText(control).left(kHoverTextLimit));
  }
  return QWidget::eventFilter(watched, event);
}

int CMendryView::FileRowCount() const { return fileList_->rowCount(); }
QString CMendryView::FileRowText(int row) const { return fileList_->rowText(row); }
int CMendryView::FileRowData(int row) const { return fileList_->rowData(row); }
void CMendryView::SetFileRowData(int row, int data) { fileList_->setRowData(row, data); }

// A run replaces rows under the user's hands: a selected row stays selected,
// and the one shown is shown again as it now is.
void CMendryView::ReplaceFileRow(int row, const QString& text, int image) {
  const bool selected = fileList_->isRowSelected(row);
  // Removing the row changes the selection, and without this flag FollowSelection would jump to
  // another row or drop the one shown. It is lowered once the selection is back.
  replacingRow_ = true;
  fileList_->removeRow(row);
  fileList_->insertRow(row, text, image, 0);
  fileList_->setRowSelected(row, selected);
  replacingRow_ = false;
  if (selected && row == selectedRow_) OnFileListSelect(row);
}

// The position in the result is the row number, which the look-ups for preview and repaired folder
// rely on.
std::vector<std::string> CMendryView::FileRowPaths() const {
  std::vector<std::string> paths;
  for (int i = 0; i < fileList_->rowCount(); ++i) paths.push_back(fileList_->rowText(i).toStdString());
  return paths;
}

void CMendryView::ClearScanList() {
  scanList_->clear();
  scanRecords_.clear();
}

// Records and list rows are added together and cleared together, so that both keep the same order.
void CMendryView::AddScanRow(const EntryRecord& record) {
  scanRecords_.push_back(record);
  scanList_->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(record.path)}));
}

void CMendryView::ShowScanList(const std::vector<EntryRecord>& records) {
  ClearScanList();
  for (const EntryRecord& record : records) AddScanRow(record);
}

EntryRecord CMendryView::ScanRow(std::size_t row) const {
  // A row past the end gives an empty record instead of reading outside the vector.
  return row < scanRecords_.size() ? scanRecords_[row] : EntryRecord{};
}

void CMendryView::SetProgressRange(ProgressBar bar, int lower, int upper) {
  (bar == ProgressBar::File ? fileProgress_ : totalProgress_)->setRange(lower, upper);
}

void CMendryView::SetProgressPos(ProgressBar bar, int pos) {
  (bar == ProgressBar::File ? fileProgress_ : totalProgress_)->setValue(pos);
}

QString CMendryView::DestinationText() const { return destinationField_->windowText(); }
bool CMendryView::ExtractMediaTicked() const { return extractMedia_->isChecked(); }

// Shows a row afresh: stored picture, then the button for the rebuilt drawing, then the report. It
// also serves as the way back from the rebuilt drawing, which is why that state is reset first.
void CMendryView::OnFileListSelect(int row) {
  selectedRow_ = row;
  showingRebuilt_ = false;
  rebuiltButton_->setText(QStringLiteral("Rebuilt drawing"));
  auto choice = PreviewLookup(FileRowPaths(), row);
  // Without a choice from the look-up the pane keeps the picture it has.
  if (choice) SetPreview(QString::fromStdString(choice->picturePath), static_cast<int>(choice->state));
  auto found = reports_.find(row);
  const int image = fileList_->rowImage(row);
  // A report counts only if it was made for the path now in this row and the row is not marked as
  // not repaired. A row number alone could point to another file.
  const bool reported = found != reports_.end() && found->second.path == fileList_->rowText(row) &&
                        image != CQuentaListCtrl::kImageNotRepaired;
  // Where nothing was found the report is still shown, but there is no drawing to render.
  OfferRebuiltPreview(reported && image != CQuentaListCtrl::kImageNothingFound);
  if (!reported) {
    ShowReportPane(false);
    return;
  }
  const SalvageReport& report = found->second.report;
  reportPane_->showReport(found->second.path, report);
  ShowReportPane(true);
  if (choice && choice->state == PreviewState::Picture)
    previewPane_->setOverlay(PreviewCaption(choice->picturePath), ContentNotice(report));
}

void CMendryView::OnRowReported(int row) {
  if (fileList_->isRowSelected(row))
    OnFileListSelect(row);
  else
    FollowSelection();  // a Ctrl-click took the row out of the selection
}

// Keeps the shown row for as long as it is selected, even when more rows are added to the
// selection. Once it drops out, another selected row takes its place, or the pane goes back to its
// prompt.
void CMendryView::FollowSelection() {
  if (replacingRow_) return;
  if (selectedRow_ >= 0 && fileList_->isRowSelected(selectedRow_)) return;
  const QList<int> rows = fileList_->selectedRows();
  if (!rows.isEmpty()) {
    const int current = fileList_->currentIndex().row();
    // The current row is preferred if it is selected: with 2 and 5 selected and 5 current, 5 is
    // shown. If the current row is not among them, the first of the list is taken.
    OnFileListSelect(rows.contains(current) ? current : rows.first());
    return;
  }
  // No row was on display, so a picture put there by a run stays.
  if (selectedRow_ < 0) return;
  ForgetShownRow();
  SetPreview(QString(), static_cast<int>(PreviewState::SelectToSee));
}

// Resets what belongs to a row but leaves the picture itself, which callers replace where they
// need to.
void CMendryView::ForgetShownRow() {
  selectedRow_ = -1;
  showingRebuilt_ = false;
  rebuiltButton_->setText(QStringLiteral("Rebuilt drawing"));
  OfferRebuiltPreview(false);
  ShowReportPane(false);
}

void CMendryView::SalvageReported(int row, const SalvageReport& report) {
  // The path is stored along with the report so that OnFileListSelect can tell whether the row
  // still holds the same file. A new report for the row replaces the old one.
  reports_[row] = {fileList_->rowText(row), report};
}

// Counts the rows whose data is 1 and whose text is not in savedFiles_. Each comparison adds 0 or
// 1.
int CMendryView::UnsavedRepairedCount() const {
  int unsaved = 0;
  for (int row = 0; row < fileList_->rowCount(); ++row)
    unsaved += fileList_->rowData(row) == 1 && !savedFiles_.contains(fileList_->rowText(row));
  return unsaved;
}

// The paths must be spelled like the row texts, because UnsavedRepairedCount compares the strings.
void CMendryView::FilesSaved(const QStringList& paths) {
  for (const QString& path : paths) savedFiles_.insert(path);
}

// Entry i holds the former number of the row that is now row i. With {0, 2} the report of row 2
// moves to row 1 and that of the former row 1 is dropped. A new map is filled, so no report is
// overwritten before it has been read.
void CMendryView::KeepReportsOf(const std::vector<std::size_t>& keptOldRows) {
  std::map<int, RowReport> kept;
  for (std::size_t i = 0; i < keptOldRows.size(); ++i) {
    auto found = reports_.find(static_cast<int>(keptOldRows[i]));
    if (found != reports_.end()) kept[static_cast<int>(i)] = found->second;
  }
  reports_ = std::move(kept);
  // selectedRow_ still holds an old number, and the keys of the rendered pictures are worked out
  // from the rows as they stand, so neither may outlive the change.
  ForgetShownRow();
  rebuiltPreview_->ClearCache();
}

void CMendryView::OfferRebuiltPreview(bool offered) {
  const bool shown = offered && CRebuiltPreview::Available();
  // Done before the early return, because the button may still be disabled by a rendering for the
  // row shown before.
  rebuiltButton_->setEnabled(true);
  // Hidden and shown are opposites, so unequal values mean the button is already as wanted and no
  // new layout is needed.
  if (rebuiltButton_->isHidden() != shown) return;
  rebuiltButton_->setVisible(shown);
  Relayout();
}

QString CMendryView::RebuiltKey(int row) const {
  return QString::fromStdString(FileFolderName(FileRowPaths(), static_cast<std::size_t>(row)));
}

// Goes back to the stored picture if the rebuilt one is on display, and otherwise asks for a
// rendering. The answer comes through OnRebuiltRendered or OnRebuiltFailed; until then the button
// is disabled so that it cannot be pressed twice.
void CMendryView::ToggleRebuiltPreview() {
  const int row = selectedRow_;
  if (row < 0 || row >= fileList_->rowCount()) return;
  if (showingRebuilt_) {
    OnFileListSelect(row);
    return;
  }
  rebuiltButton_->setEnabled(false);
  rebuiltButton_->setText(QStringLiteral("Rendering..."));
  rebuiltPreview_->Render(RebuiltKey(row),
                          QString::fromStdString(FileFolderPath(FileRowPaths(), static_cast<std::size_t>(row))));
}

// The key is worked out again from the row now shown, so a late answer for another row is dropped
// and does not replace that row's picture.
void CMendryView::OnRebuiltRendered(const QString& key, const QString& picturePath) {
  if (selectedRow_ < 0 || key != RebuiltKey(selectedRow_)) return;  // the user moved on
  SetPreview(picturePath, static_cast<int>(PreviewState::Picture));
  previewPane_->setOverlay(QStringLiteral("The repaired drawing, first page"), QString());
  // Makes the next press of the button return to the stored picture.
  showingRebuilt_ = true;
  rebuiltButton_->setEnabled(true);
  rebuiltButton_->setText(QStringLiteral("Stored thumbnail"));
}

void CMendryView::OnRebuiltFailed(const QString& key) {
  if (selectedRow_ < 0 || key != RebuiltKey(selectedRow_)) return;
  rebuiltButton_->setEnabled(true);
  rebuiltButton_->setText(QStringLiteral("Rebuilt drawing"));
  // The stored picture is still on display, so its caption is kept and just the notice changes.
  previewPane_->setOverlay(previewPane_->caption(), QStringLiteral("LibreOffice could not render the repaired drawing."));
}

void CMendryView::ShowReportPane(bool shown) {
  // The same test as in OfferRebuiltPreview: unequal means there is nothing to change.
  if (reportPane_->isHidden() != shown) return;
  reportPane_->setVisible(shown);
  Relayout();
}

void CMendryView::ResetPreviewAndWipe(const std::vector<std::string>& folders) {
  // The picture is taken down before the folders go, as it may come from one of them.
  SetPreview(QString(), static_cast<int>(PreviewState::Picture));
  // A work area of many thousand members takes seconds to delete.
  busy_ = true;
  // While busy_ is set the frame drops commands, refuses to close and leaves forwarded files
  // waiting. The work refers to the caller's folder list, so this call must not return before it
  // is finished.
  RunWhileBusy(frame_, [&] {
    // A folderWiper_ that has been set takes the place of WipeFolder.
    for (const std::string& folder : folders) folderWiper_ ? folderWiper_(folder) : WipeFolder(folder);
  });
  busy_ = false;
}

void CMendryView::ResetPreviewAndWipe(const std::string& folder) { ResetPreviewAndWipe(std::vector{folder}); }

}  // namespace tessary
