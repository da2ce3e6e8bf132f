// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_io.h"
#include "salvage/salvage_view.h"
#include "salvage/zip/entry_record.h"

namespace tessary {

// A file the scan read: the members it found, and the reading of the file
// they were found in, still open, so that the salvage reads the very bytes
// the scan saw. That reading is the file itself, or the file with a
// whole-file conversion undone (then `notes` says which).
struct ScannedFile {
  std::string path;
  UniqueFd fd;
  std::uint64_t length = 0;  // of the reading
  std::vector<EntryRecord> records;
  std::vector<std::uint64_t> folderHeaders;  // where folders' local headers lie
  std::vector<std::string> notes;  // "the file had passed through a text-mode transfer; undone"
  bool crsMayBeLost = false;       // a transfer may have turned its CR LF pairs into LF
};

// Scans the file at `path`, logging the scan's three lines, and returns the
// members found (shown to the view's scan list too). Nullopt (after showing
// the system's error text) when the file cannot be opened; the members found
// so far when stopped part-way.
std::optional<ScannedFile> ScanLocalHeaders(SalvageView& view, const std::string& path,
                                            const std::atomic<int>& runningFlag);

}  // namespace tessary
