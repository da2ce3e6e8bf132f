#pragma once

#include <cstddef>
#include <string>

#include "salvage/file_salvage.h"
#include "salvage/salvage_view.h"

namespace tessary {

// Work controls the runs enable, disable, show or hide; numbered by their
// control ids in the main view.
enum class Control : int {
  SelectFiles = 2,
  RemoveFiles = 3,
  SaveFiles = 4,
  Destination = 8,
  Browse = 10,
  Stop = 11,
  ExtractMedia = 16,
  RepairFiles = 307,
};

// The view's command flags that the menu and toolbar follow.
enum class Command { Select, Repair, Save };

// The instruction pane's texts, T1 to T5.
enum class Instruction { T1 = 1, T2, T3, T4, T5 };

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

  virtual void EnableControl(Control control, bool enabled) = 0;
  virtual void ShowControl(Control control, bool shown) = 0;
  virtual void SetCommandAllowed(Command command, bool allowed) = 0;
  // SaveAllowed and the Browse, Save, Extract Media and destination controls.
  virtual void EnableDestinationControls(bool enabled) = 0;
  // Shows or hides the progress labels with their bars, then lays the view out again.
  virtual void ShowProgressControls(bool fileProgress, bool totalProgress) = 0;

  virtual void ClearLog() = 0;
  virtual void SetInstruction(Instruction text) = 0;
  virtual void SetPreview(const std::string& picturePath, PreviewState state) = 0;

  // The destination field's text, empty while it shows its prompt.
  virtual std::string DestinationText() = 0;
  virtual bool ExtractMediaTicked() = 0;

  // What the salvage of row `row` brought back; for front ends that report it.
  virtual void SalvageReported(std::size_t /*row*/, const SalvageReport& /*report*/) {}
};

}  // namespace tessary
