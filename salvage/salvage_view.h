// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "salvage/zip/entry_record.h"

namespace tessary {

// Amber marks a file that came back only in part.
enum class LogColour { Black, Green, Red, Amber };

// Message box styles, numbered as the classic message box flags.
enum class MessageStyle : int {
  Notice = 0x40,    // OK button, information icon
  Question = 0x24,  // Yes/No buttons, question icon
};
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

enum class ProgressBar { File, Total };

// What the salvage engine needs of the window it works for. Every call is
// synchronous: when it returns, the change is made (or the answer known).
class SalvageView {
 public:
  virtual ~SalvageView() = default;

  virtual void AppendLog(const std::string& text, LogColour colour) = 0;

  // The members the scan found in the file being repaired, for a front end
  // that lists them (empty when a new file starts). The engine keeps its own
  // records and never reads them back.
  virtual void ShowScanList(const std::vector<EntryRecord>& /*records*/) {}

  // Setting a range also resets the bar's completion estimate.
  virtual void SetProgressRange(ProgressBar bar, int lower, int upper) = 0;
  virtual void SetProgressPos(ProgressBar bar, int pos) = 0;

  // Shows `html` in the message box and returns the answer (kAnswerOk,
  // kAnswerYes, kAnswerNo). `owned` is false for boxes without an owner window.
  virtual int ShowMessage(const std::string& html, MessageStyle style, bool owned) = 0;

  // Which archive of a file that holds several to salvage (0 the first, 1
  // the one after it); nullopt takes the first verified copy of each name.
  virtual std::optional<std::uint32_t> ChosenArchive() { return std::nullopt; }
};

}  // namespace tessary
