// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/recording_view.h"

using namespace tessary;

namespace {

// Stands in for the user interface and writes down what the runs ask of it. Calls that change or
// show something add a line to the shared list `calls`, which keeps their order across logs,
// progress, messages and rows; the separate lists keep the same data by kind. Plain queries,
// answered in the header, leave no trace.
const char* ColourName(LogColour colour) {
  switch (colour) {
    case LogColour::Green: return "green";
    case LogColour::Red: return "red";
    case LogColour::Amber: return "amber";
    default: return "black";
  }
}

// Strips the whole run of line ends, so "done\r\n" gives "done", but leaves breaks inside the text
// alone.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

RecordingView::RecordingView(std::vector<std::string> files) {
  for (auto& file : files) rows.push_back({file, RowImage::NotRepaired, 0});
}

std::vector<std::string> RecordingView::LogTexts() const {
  std::vector<std::string> texts;
  // No colour name holds ": ", so the first one found is the separator AppendLog put in: "red: a:
  // b" gives "a: b".
  for (const auto& line : logLines) texts.push_back(line.substr(line.find(": ") + 2));
  return texts;
}

void RecordingView::AppendLog(const std::string& text, LogColour colour) {
  // The callback gets the text with its line end still on, and whatever it records itself comes
  // before this line.
  if (onLog) onLog(text);
  std::string line = std::string(ColourName(colour)) + ": " + WithoutLineEnd(text);
  logLines.push_back(line);
  calls.push_back("log " + line);
}

void RecordingView::ShowScanList(const std::vector<EntryRecord>& records) {
  scanRows = records;
  // An empty list would otherwise leave no sign that the call was made.
  if (records.empty()) calls.push_back("clear scan list");
  for (const EntryRecord& record : records) calls.push_back("scan row " + record.path);
}

void RecordingView::SetProgressRange(ProgressBar bar, int lower, int upper) {
  calls.push_back(std::string("range ") + (bar == ProgressBar::File ? "file " : "total ") + std::to_string(lower) +
                  ".." + std::to_string(upper));
}

void RecordingView::SetProgressPos(ProgressBar bar, int pos) {
  calls.push_back(std::string("progress ") + (bar == ProgressBar::File ? "file " : "total ") + std::to_string(pos));
}

int RecordingView::ShowMessage(const std::string& html, MessageStyle style, bool owned) {
  messages.push_back(html);
  calls.push_back("message " + std::to_string(static_cast<int>(style)) + (owned ? " owned: " : ": ") + html);
  return answer;
}

void RecordingView::SetFileRowData(std::size_t row, int data) {
  // A row out of range throws here, before anything is recorded.
  rows.at(row).data = data;
  calls.push_back("row data " + std::to_string(row) + " " + std::to_string(data));
}

void RecordingView::ReplaceFileRow(std::size_t row, const std::string& text, RowImage image) {
  // The row's data goes back to 0, so a value meant to last must be set after the replacement.
  rows.at(row) = {text, image, 0};
  calls.push_back("replace row " + std::to_string(row) + " image " + std::to_string(static_cast<int>(image)));
}

void RecordingView::EnterStage(RunStage stage) {
  // The names are indexed by the stage's numeric value, so their order must match RunStage.
  static const char* const kNames[] = {"repairing", "repaired", "saving", "saved"};
  calls.push_back(std::string("stage ") + kNames[static_cast<int>(stage)]);
}
