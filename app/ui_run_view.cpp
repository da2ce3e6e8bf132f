// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/ui_run_view.h"

#include <QColor>
#include <QString>

#include "app/mendry_view.h"
#include "app/message_box.h"
#include "app/run_stages.h"

namespace tessary {
namespace {

// Carries the calls of a run over to the view on the user-interface thread. Most methods wrap one
// view call in OnUiThread, which blocks the caller until the change has run, so a run sees its
// effects in order. Once closed_ is set, changes are skipped and queries return default values.
// AppendLog also feeds the save tally, which ShowMessage later closes and adds to the completion
// notice.
QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// SaveTally compares with these same colour values, so green and red must stay kLogGreen and
// kLogRed for its counts to work.
QColor LogColourValue(LogColour colour) {
  switch (colour) {
    case LogColour::Green:
      return kLogGreen;
    case LogColour::Red:
      return kLogRed;
    case LogColour::Amber:
      return kLogAmber;
    case LogColour::Black:
      break;
  }
  return kLogBlack;
}

}  // namespace

// The lambdas capture by reference, which holds only because the call does not return before they
// have run. A plain queued call would leave them with dangling references.
template <typename F>
auto UiRunView::OnUiThread(F&& change) -> std::invoke_result_t<F> {
  using Result = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<Result>) {
    auto guarded = [&] {
      // Tested on the user-interface thread, just before the change, because the view may close
      // while the call is still queued.
      if (!closed_.load()) change();
    };
    // A blocking queued call to the caller's own thread would deadlock, so there the change runs
    // directly.
    if (QThread::currentThread() == view_.thread())
      guarded();
    else
      QMetaObject::invokeMethod(&view_, guarded, Qt::BlockingQueuedConnection);
  } else {
    // This value is returned if the view has closed: 0, false or an empty string, which callers
    // must be able to take.
    Result result{};
    auto guarded = [&] {
      if (!closed_.load()) result = change();
    };
    if (QThread::currentThread() == view_.thread())
      guarded();
    else
      QMetaObject::invokeMethod(&view_, guarded, Qt::BlockingQueuedConnection);
    return result;
  }
}

void UiRunView::Apply(const std::function<void()>& change) {
  OnUiThread([&] { change(); });
}

void UiRunView::AppendLog(const std::string& text, LogColour colour) {
  OnUiThread([&] {
    // Noted in the same call as the log line, so the tally sees lines in the order they are shown.
    tally_.Note(Text(text), LogColourValue(colour));
    view_.AppendLog(Text(text), LogColourValue(colour));
  });
}

void UiRunView::ShowScanList(const std::vector<EntryRecord>& records) {
  OnUiThread([&] { view_.ShowScanList(records); });
}

void UiRunView::SetProgressRange(ProgressBar bar, int lower, int upper) {
  OnUiThread([&] { view_.SetProgressRange(bar, lower, upper); });
}

void UiRunView::SetProgressPos(ProgressBar bar, int pos) {
  OnUiThread([&] { view_.SetProgressPos(bar, pos); });
}

int UiRunView::ShowMessage(const std::string& html, MessageStyle style, bool owned) {
  // With the view closed nobody can answer, so a question counts as No and the run is not left
  // waiting.
  if (closed_.load()) return style == MessageStyle::Question ? kAnswerNo : kAnswerOk;
  QWidget* owner = owned ? &view_ : nullptr;
  QString text = Text(html);
  // Only the save run's completion notice has an owner.
  if (owned) text += OnUiThread([&] { return FinishSaveTally(); });
  // A notice after the run has ended holds nothing: the worker returns while
  // the box stays open, so the box keeps no Save or Exit waiting.
  if (style == MessageStyle::Notice && runningFlag_.load() == 0) {
    ShowMessageBoxLater(owner, text, static_cast<int>(style));
    return kAnswerOk;
  }
  // The box carries its own hand-over to the user-interface thread and
  // blocks only this thread while it is open.
  return ShowMessageBox(owner, text, static_cast<int>(style));
}

// Touches the view, so it must run on the user-interface thread. Finish ends the count, and a
// second call adds nothing to the text.
QString UiRunView::FinishSaveTally() {
  if (!tally_.Counting()) return QString();
  const QString counts = tally_.Finish();
  // Finish leaves the list of saved files in place, so it can still be read here.
  view_.FilesSaved(tally_.SavedFiles());
  return QStringLiteral("<br>") + counts;
}

std::size_t UiRunView::FileRowCount() {
  return OnUiThread([&] { return view_.FileRowCount(); });
}

std::string UiRunView::FileRowText(std::size_t row) {
  // Converted inside the call, so only a finished std::string crosses back to the worker.
  return OnUiThread([&] { return view_.FileRowText(static_cast<int>(row)).toStdString(); });
}

int UiRunView::FileRowData(std::size_t row) {
  return OnUiThread([&] { return view_.FileRowData(static_cast<int>(row)); });
}

void UiRunView::SetFileRowData(std::size_t row, int data) {
  OnUiThread([&] { view_.SetFileRowData(static_cast<int>(row), data); });
}

void UiRunView::ReplaceFileRow(std::size_t row, const std::string& text, RowImage image) {
  OnUiThread([&] { view_.ReplaceFileRow(static_cast<int>(row), Text(text), static_cast<int>(image)); });
}

void UiRunView::EnterStage(RunStage stage) {
  OnUiThread([&] { ShowRunStage(view_, stage); });
}

std::string UiRunView::DestinationText() {
  return OnUiThread([&] { return view_.DestinationText().toStdString(); });
}

bool UiRunView::ExtractMediaTicked() {
  return OnUiThread([&] { return view_.ExtractMediaTicked(); });
}

void UiRunView::SalvageReported(std::size_t row, const SalvageReport& report) {
  // The report is passed by reference; the blocking call keeps it alive until the view returns.
  OnUiThread([&] { view_.SalvageReported(static_cast<int>(row), report); });
}

}  // namespace tessary
