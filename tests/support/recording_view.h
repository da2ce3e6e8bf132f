// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jobs/run_view.h"

// A view that records every call the runs make, as one readable line each
// ("log black: ...", "progress total 3"), and answers message boxes with a
// set answer.
class RecordingView : public tessary::RunView {
 public:
  struct Row {
    std::string path;
    tessary::RowImage image = tessary::RowImage::NotRepaired;
    int data = 0;
  };

  explicit RecordingView(std::vector<std::string> files = {});

  std::vector<std::string> calls;     // every call, in order
  std::vector<std::string> logLines;  // "black|green|red: text" without the line end
  std::vector<std::string> messages;
  std::vector<Row> rows;
  std::vector<tessary::EntryRecord> scanRows;
  std::string destination;
  bool extractMedia = false;
  int answer = tessary::kAnswerOk;
  std::optional<std::uint32_t> chosenArchive;
  // Called before each log line is recorded (tests use it to press Stop).
  std::function<void(const std::string&)> onLog;

  std::vector<std::string> LogTexts() const;  // log lines without their colour

  void AppendLog(const std::string& text, tessary::LogColour colour) override;
  // "clear scan list" for an empty list, then "scan row PATH" for each record.
  void ShowScanList(const std::vector<tessary::EntryRecord>& records) override;
  void SetProgressRange(tessary::ProgressBar bar, int lower, int upper) override;
  void SetProgressPos(tessary::ProgressBar bar, int pos) override;
  int ShowMessage(const std::string& html, tessary::MessageStyle style, bool owned) override;
  std::optional<std::uint32_t> ChosenArchive() override { return chosenArchive; }

  std::size_t FileRowCount() override { return rows.size(); }
  std::string FileRowText(std::size_t row) override { return rows.at(row).path; }
  int FileRowData(std::size_t row) override { return rows.at(row).data; }
  void SetFileRowData(std::size_t row, int data) override;
  void ReplaceFileRow(std::size_t row, const std::string& text, tessary::RowImage image) override;
  // "stage repairing", "stage repaired", "stage saving", "stage saved"
  void EnterStage(tessary::RunStage stage) override;
  std::string DestinationText() override { return destination; }
  bool ExtractMediaTicked() override { return extractMedia; }
};
