// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/terminal_view.h"

#include <unistd.h>

#include <ctime>
#include <regex>

namespace tessary {
namespace {

// Shows a run on a terminal: log lines go to out_, messages and the progress bar to err_. Both may
// be the same screen, so AppendLog and ShowMessage clear the bar, print their line and draw the
// bar again. EnterStage switches the bar on for repairing and saving, and it appears once
// SetProgressRange has given the Total bar a positive upper end. The rows hold the file list and
// record which files were repaired or failed to save.
const char* ColourCode(LogColour colour) {
  switch (colour) {
    case LogColour::Green: return "\033[32m";
    case LogColour::Red: return "\033[31m";
    case LogColour::Amber: return "\033[33m";
    default: return "";
  }
}

// Message texts are a small HTML subset: show them as plain text.
std::string PlainText(const std::string& html) {
  // Line breaks are converted before the next step strips the remaining tags, or they would be
  // lost.
  std::string text = std::regex_replace(html, std::regex("<br\\s*/?>"), "\n");
  text = std::regex_replace(text, std::regex("<[^>]*>"), "");
  // Entities follow the tags, so an escaped "less than" sign isn't taken for the start of one. The
  // ampersand comes last: "&amp;lt;" must end as "&lt;" and not be decoded twice.
  for (auto [entity, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}})
    text = std::regex_replace(text, std::regex(entity), plain);
  return text;
}

std::string StripLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

TerminalView::TerminalView(std::vector<std::string> files, std::string destination, bool extractMedia, FILE* out,
                           FILE* err)
    : destination_(std::move(destination)), extractMedia_(extractMedia), out_(out), err_(err),
      colour_(::isatty(::fileno(out)) != 0), showProgress_(::isatty(::fileno(err)) != 0) {
  // RowRepaired looks for 1, so a row starting with 2 counts as not repaired.
  for (auto& path : files) rows_.push_back({std::move(path), 2, false});
}

void TerminalView::AppendLog(const std::string& text, LogColour colour) {
  if (colour == LogColour::Red) {
    // The line belongs to the row with the longest path that begins it.
    Row* owner = nullptr;
    // With rows "a" and "a b", a line starting "a b " matches both, and the longer path wins.
    for (auto& row : rows_)
      if (text.rfind(row.path + " ", 0) == 0 && (!owner || row.path.size() > owner->path.size())) owner = &row;
    if (owner) owner->saveFailed = true;
  }
  // Comes after the marking above, so that RowFailedToSave also works in quiet mode.
  if (quiet_) return;
  ClearProgressLine();
  std::string line = StripLineEnd(text);
  const char* code = colour_ ? ColourCode(colour) : "";
  std::fprintf(out_, "%s%s%s\n", code, line.c_str(), *code ? "\033[0m" : "");
  std::fflush(out_);
  DrawProgress();
}

void TerminalView::SetProgressRange(ProgressBar bar, int /*lower*/, int upper) {
  if (bar != ProgressBar::Total) return;
  totalUpper_ = upper;
  totalPos_ = 0;
  totalStart_ = std::chrono::steady_clock::now();
  DrawProgress();
}

void TerminalView::SetProgressPos(ProgressBar bar, int pos) {
  if (bar != ProgressBar::Total) return;
  totalPos_ = pos;
  DrawProgress();
}

int TerminalView::ShowMessage(const std::string& html, MessageStyle style, bool /*owned*/) {
  ClearProgressLine();
  std::fprintf(err_, "tessary-cli: %s\n", PlainText(html).c_str());
  DrawProgress();
  // Nobody is asked: a question is answered yes at once, and the run goes on.
  return style == MessageStyle::Question ? kAnswerYes : kAnswerOk;
}

void TerminalView::ReplaceFileRow(std::size_t row, const std::string& text, RowImage image) {
  // Later red log lines are matched against this new text.
  rows_.at(row).path = text;
  rows_.at(row).data = image == RowImage::Repaired || image == RowImage::RepairedInPart ? 1 : 0;
}

void TerminalView::EnterStage(RunStage stage) {
  const bool running = stage == RunStage::Repairing || stage == RunStage::Saving;
  // Must precede the change of progressShown_, since ClearProgressLine does nothing once that is
  // false.
  if (!running) ClearProgressLine();
  progressShown_ = running;
  DrawProgress();
}

void TerminalView::ClearProgressLine() {
  if (showProgress_ && progressShown_) std::fprintf(err_, "\r\033[K");
}

void TerminalView::DrawProgress() {
  // The check on totalUpper_ also keeps the division below from dividing by zero.
  if (!showProgress_ || !progressShown_ || totalUpper_ <= 0) return;
  const double fraction = static_cast<double>(totalPos_) / totalUpper_;
  const int width = 30, filled = static_cast<int>(fraction * width);
  std::string eta = "--:--:--";
  if (totalPos_ > 0) {
    auto elapsed = std::chrono::steady_clock::now() - totalStart_;
    // Assumes a steady pace: a quarter done after 10 seconds gives 10 * (4 - 1) = 30 seconds to
    // go. At position 0 this would divide by zero, hence the dashes.
    auto remaining = std::chrono::duration_cast<std::chrono::seconds>(elapsed * (1.0 / fraction - 1.0));
    std::time_t done = std::time(nullptr) + remaining.count();
    std::tm local{};
    localtime_r(&done, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    eta = text;
  }
  std::fprintf(err_, "\r[%s%s] %.2f%% complete. Estimated completion: %s", std::string(filled, '#').c_str(),
               std::string(width - filled, ' ').c_str(), fraction * 100.0, eta.c_str());
  std::fflush(err_);
}

}  // namespace tessary
