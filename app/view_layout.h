// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QRect>
#include <QSize>
#include <optional>
#include <utility>

namespace tessary {

// Where every control of the main view goes for a client size cx × cy. The
// progress rows take their place under the log pane only while their labels
// are shown; hidden rows are not moved.
struct ViewLayout {
  QRect selectButton, removeButton, repairButton;
  QRect previewLabel, fileList, previewPane;
  QRect locationLabel, destinationField, browseButton, saveButton, extractMedia;
  QRect stopButton, exitButton, instructionPane, logPane;
  std::optional<QRect> fileProgressLabel, fileProgressBar;
  std::optional<QRect> totalProgressLabel, totalProgressBar;
  QSize listWatermark;  // the size the file list's background picture is scaled to
};

ViewLayout ComputeViewLayout(int cx, int cy, bool fileProgressShown, bool totalProgressShown);

// The log pane's place shared with the report of the selected file: the log
// on the left, the report on the right.
std::pair<QRect, QRect> SplitForReport(const QRect& logPane);

}  // namespace tessary
