// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jobs/run_view.h"

namespace tessary {

// The runs' view for a terminal: log lines to standard output (coloured only
// on a terminal), a progress bar on standard error only when it is a
// terminal, messages to standard error.
class TerminalView : public RunView {
 public:
  TerminalView(std::vector<std::string> files, std::string destination, bool extractMedia, FILE* out = stdout,
               FILE* err = stderr);

  // Members of the file list after the runs.
  bool RowRepaired(std::size_t row) const { return rows_[row].data == 1; }
  bool RowFailedToSave(std::size_t row) const { return rows_[row].saveFailed; }
  const std::map<std::size_t, SalvageReport>& reports() const { return reports_; }
  void set_quiet(bool quiet) { quiet_ = quiet; }
  void set_chosen_archive(std::optional<std::uint32_t> archive) { chosenArchive_ = archive; }
  std::optional<std::uint32_t> ChosenArchive() override { return chosenArchive_; }

  void AppendLog(const std::string& text, LogColour colour) override;
  void SetProgressRange(ProgressBar bar, int lower, int upper) override;
  void SetProgressPos(ProgressBar bar, int pos) override;
  int ShowMessage(const std::string& html, MessageStyle style, bool owned) override;

  std::size_t FileRowCount() override { return rows_.size(); }
  std::string FileRowText(std::size_t row) override { return rows_.at(row).path; }
  int FileRowData(std::size_t row) override { return rows_.at(row).data; }
  void SetFileRowData(std::size_t row, int data) override { rows_.at(row).data = data; }
  void ReplaceFileRow(std::size_t row, const std::string& text, RowImage image) override;
  // A run's progress line shows while it runs.
  void EnterStage(RunStage stage) override;
  std::string DestinationText() override { return destination_; }
  bool ExtractMediaTicked() override { return extractMedia_; }
  void SalvageReported(std::size_t row, const SalvageReport& report) override { reports_[row] = report; }

 private:
  struct Row {
    std::string path;
    int data = 0;
    bool saveFailed = false;
  };
  void DrawProgress();
  void ClearProgressLine();

  std::vector<Row> rows_;
  std::map<std::size_t, SalvageReport> reports_;
  std::string destination_;
  bool extractMedia_;
  FILE* out_;
  FILE* err_;
  bool colour_;
  bool showProgress_;
  bool progressShown_ = false;
  bool quiet_ = false;
  std::optional<std::uint32_t> chosenArchive_;
  int totalUpper_ = 0, totalPos_ = 0;
  std::chrono::steady_clock::time_point totalStart_;
};

}  // namespace tessary
