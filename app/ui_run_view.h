// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <type_traits>

#include "app/save_tally.h"
#include "jobs/run_view.h"

namespace tessary {

class CMendryView;

// The runs' view of the main window. Each call is carried out on the
// user-interface thread; a worker waits until it is done, so the controls
// change in the order the run makes its calls. Once closed, calls do nothing
// and questions answer No, so a run can wind down while the window goes.
class UiRunView final : public RunView {
 public:
  // `runningFlag` tells whether a run is active (the frame's RunningFlag).
  UiRunView(CMendryView& view, const std::atomic<int>& runningFlag) : view_(view), runningFlag_(runningFlag) {}

  void Close() { closed_.store(true); }
  // The next save run's completion notice says how many files it saved and
  // how many it did not. User-interface thread, before the run starts.
  void StartSaveTally() { tally_.Start(); }
  bool IsClosed() const { return closed_.load(); }
  // Carries out `change` on the user-interface thread in order with the
  // calls below (nothing once closed): what a run needs beyond RunView.
  void Apply(const std::function<void()>& change);

  void AppendLog(const std::string& text, LogColour colour) override;
  void ShowScanList(const std::vector<EntryRecord>& records) override;
  void SetProgressRange(ProgressBar bar, int lower, int upper) override;
  void SetProgressPos(ProgressBar bar, int pos) override;
  int ShowMessage(const std::string& html, MessageStyle style, bool owned) override;

  std::size_t FileRowCount() override;
  std::string FileRowText(std::size_t row) override;
  int FileRowData(std::size_t row) override;
  void SetFileRowData(std::size_t row, int data) override;
  void ReplaceFileRow(std::size_t row, const std::string& text, RowImage image) override;
  void EnterStage(RunStage stage) override;
  std::string DestinationText() override;
  bool ExtractMediaTicked() override;
  void SalvageReported(std::size_t row, const SalvageReport& report) override;

 private:
  QString FinishSaveTally();
  template <typename F>
  auto OnUiThread(F&& change) -> std::invoke_result_t<F>;

  CMendryView& view_;
  const std::atomic<int>& runningFlag_;
  std::atomic<bool> closed_{false};
  SaveTally tally_;  // user-interface thread only
};

}  // namespace tessary
