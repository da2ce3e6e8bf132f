// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/salvage_report_pane.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/report_text.h"
#include "controls/salvage_map_bar.h"
#include "jobs/file_outcome.h"
#include "jobs/salvage_map.h"

namespace tessary {
namespace {

// Builds a scrolling pane once and refills it from one salvage report at a time. The constructor
// creates the labels, map bar, legend and member table; showReport then sets the headline, the
// summary, the map and the table in that order. The sentences come from the report text functions
// and the stretches from SalvageMap, so the pane itself only chooses words and colours for the
// outcomes. It holds no reference to the report: the texts it gives back are read from its labels.
QString OutcomeWords(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::Whole: return QStringLiteral("Repaired whole");
    case FileOutcome::InPart: return QStringLiteral("Repaired in part");
    case FileOutcome::NothingFound: break;
  }
  return QStringLiteral("No drawing data found in the file");
}

// Pairs with OutcomeWords. NothingFound leaves the switch and takes the final return, which also
// serves a value outside the enumeration.
QColor OutcomeColour(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::Whole: return QColor(0, 153, 0);
    case FileOutcome::InPart: return QColor(0xb0, 0x6a, 0x00);
    case FileOutcome::NothingFound: break;
  }
  return QColor(255, 0, 0);
}

QString MemberWords(ExtractOutcome outcome) {
  switch (outcome) {
    case ExtractOutcome::Whole: return QStringLiteral("whole");
    case ExtractOutcome::Partial: return QStringLiteral("in part");
    case ExtractOutcome::Lost: break;
  }
  return QStringLiteral("lost");
}

// Takes colours and texts from the map bar by kind number, so the legend follows the bar when a
// kind is added. The result is HTML and needs a label that accepts rich text.
QString Legend() {
  QString html;
  for (int kind = 0; kind < CSalvageMapBar::kKindCount; ++kind)
    html += QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2&nbsp;&nbsp; ")
                .arg(CSalvageMapBar::kindColour(kind).name(), CSalvageMapBar::kindText(kind));
  return html;
}

}  // namespace

CSalvageReportPane::CSalvageReportPane(QWidget* parent)
    : QScrollArea(parent),
      headline_(new QLabel),
      summary_(new QLabel),
      map_(new CSalvageMapBar),
      legend_(new QLabel(Legend())),
      members_(new QTreeWidget) {
  setObjectName(QStringLiteral("reportPane"));
  // Lets the content widget follow the width of the viewport. With the horizontal scroll bar off,
  // text has to wrap to that width to stay readable.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
  QFont bold = headline_->font();
  bold.setBold(true);
  headline_->setFont(bold);
  // File and member names end up in these labels; as plain text, a name holding "<b>" is shown as
  // it is and not read as markup.
  headline_->setTextFormat(Qt::PlainText);
  summary_->setWordWrap(true);
  summary_->setTextFormat(Qt::PlainText);
  QFont small = legend_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  legend_->setFont(small);
  legend_->setWordWrap(true);
  map_->setObjectName(QStringLiteral("salvageMap"));
  map_->setFixedHeight(22);
  members_->setObjectName(QStringLiteral("memberTable"));
  members_->setHeaderLabels({QStringLiteral("Member"), QStringLiteral("Came back")});
  members_->setRootIsDecorated(false);
  // A stretched last section would override the resize mode of column 1; switched off, the member
  // column takes the spare width.
  members_->header()->setStretchLastSection(false);
  members_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  members_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // The parts are created without a parent. The layout hands them to this widget, and setWidget
  // hands the widget to the scroll area, which then deletes them all.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("reportContent"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(3);
  layout->addWidget(headline_);
  layout->addWidget(summary_);
  layout->addWidget(map_);
  layout->addWidget(legend_);
  layout->addWidget(members_, 1);
  setWidget(content);
  // Comes last because the height is measured from the finished header and the table's font.
  FitTableToRows();
}

// The table keeps room for its header and a few rows; below that the pane
// scrolls instead of squeezing the parts above it.
void CSalvageReportPane::FitTableToRows() {
  // With a font height of 16, a header of 24 and a frame of 1, the minimum is 24 + 5 * 22 + 2 =
  // 136 pixels.
  const int row = members_->fontMetrics().height() + 6;
  const int header = members_->header()->sizeHint().height();
  members_->setMinimumHeight(header + kTableRowsShown * row + 2 * members_->frameWidth());
}

void CSalvageReportPane::showReport(const QString& file, const SalvageReport& report) {
  const FileOutcome outcome = JudgeSalvage(report);
  headline_->setText(OutcomeWords(outcome) + QStringLiteral(": ") + QFileInfo(file).fileName());
  QPalette palette = headline_->palette();
  palette.setColor(QPalette::WindowText, OutcomeColour(outcome));
  headline_->setPalette(palette);

  QString text = MemberCountsText(report);
  const QString reasons = OutcomeReasonsText(report);
  // Both texts may be empty, so each brings its own line break only when it has something to say.
  if (!reasons.isEmpty()) text += QStringLiteral("\n") + reasons;
  const QString undone = UndoneText(report);
  if (!undone.isEmpty()) text += QStringLiteral("\n") + undone;
  summary_->setText(text);

  QList<CSalvageMapBar::Stretch> stretches;
  QStringList names;
  // Each pass appends to both lists, also when the name is empty, so that entry i of one belongs
  // to entry i of the other.
  for (const auto& s : SalvageMap(report)) {
    stretches.append({static_cast<qint64>(s.from), static_cast<qint64>(s.to), static_cast<int>(s.kind)});
    names.append(StretchMembersText(report, s.from, s.to));
  }
  map_->setStretches(stretches, static_cast<qint64>(report.fileSize), names);

  // Deletes the rows of the report shown before; without it they would pile up.
  members_->clear();
  for (const auto& m : report.members) {
    auto* item = new QTreeWidgetItem({QString::fromStdString(SlashedName(m.path)), MemberWords(m.outcome)});
    // Kinds 1 and 2 give the bar's colours for part and lost, darkened for use as text. Whole
    // members keep the normal text colour.
    if (m.outcome != ExtractOutcome::Whole)
      item->setForeground(1, CSalvageMapBar::kindColour(m.outcome == ExtractOutcome::Partial ? 1 : 2).darker(130));
    members_->addTopLevelItem(item);
  }
}

QString CSalvageReportPane::headline() const { return headline_->text(); }
QString CSalvageReportPane::summary() const { return summary_->text(); }

}  // namespace tessary
