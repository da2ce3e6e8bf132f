// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "salvage/file_salvage.h"
#include "salvage/salvage_view.h"

namespace tessary {

// Where a run stands. The front end shows each stage as it sees fit: the
// desktop program enables, shows and hides its controls, the command line
// draws or clears its progress line.
enum class RunStage {
  Repairing,  // a repair run has started
  Repaired,   // it has ended
  Saving,     // a save run has started; its log starts afresh
  Saved,      // it has ended
};

// Images of a file-list row.
enum class RowImage : int { Failed = 0, Repaired = 1, NotRepaired = 2, RepairedInPart = 3, NothingFound = 4 };

// Preview pane states; the pane shows a picture only in state Picture.
enum class PreviewState : int {
  SelectToSee = 3,   // "Select .odg file(s)\n to see preview"
  NoImage = 4,       // "No image is present \n in the selected .odg file(s)"
  NotRepaired = 5,   // "Selected .odg file(s)\n is not repaired...."
  Picture = 6,       // the picture at the given path, or blank
};

// What the repair and save runs need of the main view. Every call is
// synchronous and takes effect in the order the runs make them.
class RunView : public SalvageView {
 public:
  // The file list: row text is the file's full path, item data 1 = repaired.
  virtual std::size_t FileRowCount() = 0;
  virtual std::string FileRowText(std::size_t row) = 0;
  virtual int FileRowData(std::size_t row) = 0;
  virtual void SetFileRowData(std::size_t row, int data) = 0;
  // Deletes the row and inserts a new one with this text and image in its place.
  virtual void ReplaceFileRow(std::size_t row, const std::string& text, RowImage image) = 0;

  virtual void EnterStage(RunStage stage) = 0;

  // The destination field's text, empty while it shows its prompt.
  virtual std::string DestinationText() = 0;
  virtual bool ExtractMediaTicked() = 0;

  // What the salvage of row `row` brought back; for front ends that report it.
  virtual void SalvageReported(std::size_t /*row*/, const SalvageReport& /*report*/) {}
};

}  // namespace tessary
