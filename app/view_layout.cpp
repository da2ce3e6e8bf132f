// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/view_layout.h"

namespace tessary {

// The window is split at half its height h: file list and preview above, destination row and log
// below, buttons and instruction pane measured from the bottom edge. For cy = 600, h is 300, the
// list ends at 113 + 212 = 325 and the destination row starts at 330.
ViewLayout ComputeViewLayout(int cx, int cy, bool fileProgressShown, bool totalProgressShown) {
  const int h = cy / 2;
  ViewLayout l;
  l.selectButton = {10, 80, 100, 28};
  l.removeButton = {115, 80, 100, 28};
  l.repairButton = {220, 80, 100, 28};
  l.previewLabel = {cx - 210, 95, 90, 16};
  l.fileList = {10, 113, cx - 230, h - 88};
  l.previewPane = {cx - 210, 113, 200, h - 88};
  l.locationLabel = {10, h + 30, 290, 26};
  l.destinationField = {305, h + 32, cx - 585, 22};
  l.browseButton = {cx - 275, h + 30, 50, 26};
  l.saveButton = {cx - 220, h + 30, 70, 26};
  l.extractMedia = {cx - 145, h + 30, 135, 26};
  l.stopButton = {cx - 130, cy - 40, 60, 30};
  l.exitButton = {cx - 65, cy - 40, 55, 30};
  l.instructionPane = {75, cy - 50, 310, 45};
  l.listWatermark = {cx - 230, h - 73};

  const int logTop = h + 61;
  if (!fileProgressShown && !totalProgressShown) {
    l.logPane = {10, logTop, cx - 20, cy - h - 131};
    return l;
  }
  // b is the log pane's lower edge. For cy = 600 it is 495 with both rows, placed at 500 and 523,
  // and 510 with the total row alone, placed at 515. Asking for the file row places the total row
  // too.
  const int b = fileProgressShown ? cy - 105 : cy - 90;
  l.logPane = {10, logTop, cx - 20, b - logTop};
  if (fileProgressShown) {
    l.fileProgressLabel = QRect(10, b + 5, 150, 18);
    l.fileProgressBar = QRect(165, b + 5, cx - 175, 13);
    l.totalProgressLabel = QRect(10, b + 28, 150, 18);
    l.totalProgressBar = QRect(165, b + 28, cx - 175, 13);
  } else {
    l.totalProgressLabel = QRect(10, b + 5, 150, 18);
    l.totalProgressBar = QRect(165, b + 5, cx - 175, 13);
  }
  return l;
}

std::pair<QRect, QRect> SplitForReport(const QRect& logPane) {
  // The log gets two fifths of what the 6-pixel gap leaves, rounded down, and the report the rest,
  // so no pixel is lost: 506 wide gives 200, 6 and 300.
  const int logWidth = (logPane.width() - 6) * 2 / 5;
  return {QRect(logPane.left(), logPane.top(), logWidth, logPane.height()),
          QRect(logPane.left() + logWidth + 6, logPane.top(), logPane.width() - logWidth - 6, logPane.height())};
}

}  // namespace tessary
