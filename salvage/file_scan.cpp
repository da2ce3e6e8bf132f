// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/file_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_reader.h"
#include "salvage/transfer/line_endings.h"
#include "salvage/zip/header_scanner.h"

namespace tessary {
namespace {

constexpr const char* kTextTransferUndone = "the file had passed through a text-mode transfer; undone";

std::string NotAFileText(const std::string& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)                     ? "a folder"
                     : S_ISFIFO(mode)                  ? "a named pipe (FIFO)"
                     : S_ISSOCK(mode)                  ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode)  ? "a device"
                                                       : "not a regular file";
  return EscapeMarkup(path) + " is " + kind + ", not a drawing file; it was skipped.";
}

struct Reading {
  std::vector<EntryRecord> records;
  std::vector<std::uint64_t> laterArchives;
  std::vector<std::uint64_t> folderHeaders;
};

Reading Scan(int fd, std::uint64_t length, const std::atomic<int>& runningFlag) {
  FileReader reader(fd, length);
  HeaderScanner scanner(reader, runningFlag);
  Reading reading{scanner.Scan(), scanner.laterArchives(), scanner.folderHeaders()};
  return reading;
}

// Members whose data ended where its witnesses or its own stream say.
std::size_t CleanlyMeasured(const Reading& reading) {
  return static_cast<std::size_t>(std::count_if(reading.records.begin(), reading.records.end(), [](const EntryRecord& r) {
    return r.dataFound && r.sizeSource != SizeSource::BrokenStream;
  }));
}

// Where the file reads as one that went through a text-mode transfer, the
// conversion is undone and the undone reading is taken when more of its
// members measure out cleanly; each member is then still judged by its
// CRC-32.
void TakeTheBetterReading(ScannedFile& scanned, Reading& reading, std::uint64_t length, const LineEndings& endings,
                          const std::atomic<int>& runningFlag) {
  if (!endings.AllLfGotCr()) return;
  UniqueFd undone = WithoutCrBeforeLf(scanned.fd.get(), length);
  if (!undone.valid()) return;
  const std::uint64_t undoneLength = FileSizeOf(undone.get());
  Reading other = Scan(undone.get(), undoneLength, runningFlag);
  if (CleanlyMeasured(other) <= CleanlyMeasured(reading)) return;
  reading = std::move(other);
  scanned.fd = std::move(undone);
  scanned.length = undoneLength;
  scanned.notes.push_back(kTextTransferUndone);
}

}  // namespace

std::optional<ScannedFile> ScanLocalHeaders(SalvageView& view, const std::string& path,
                                            const std::atomic<int>& runningFlag) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; only
  // a regular file is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  const bool opened = fd.valid() && ::fstat(fd.get(), &st) == 0;
  if (!opened && errno == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    view.ShowMessage(NotAFileText(path, st.st_mode), MessageStyle::Notice, false);
    return std::nullopt;
  }
  if (!opened) {
    view.ShowMessage(path + ": " + SystemErrorText(errno), MessageStyle::Notice, false);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    view.ShowMessage(NotAFileText(path, st.st_mode), MessageStyle::Notice, false);
    return std::nullopt;
  }
  view.AppendLog(path + " file is open....\r\n", LogColour::Black);
  const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
  Reading reading = Scan(fd.get(), length, runningFlag);
  // The scan is done with the file; the salvage reads on through the same
  // descriptor, so that a file replaced meanwhile cannot mix two files.
  ScannedFile scanned{path, std::move(fd), length, {}, {}, {}, false};
  const LineEndings endings = CountLineEndings(scanned.fd.get(), length);
  scanned.crsMayBeLost = endings.CrsMayBeLost();
  TakeTheBetterReading(scanned, reading, length, endings, runningFlag);
  scanned.records = std::move(reading.records);
  scanned.folderHeaders = std::move(reading.folderHeaders);
  view.ShowScanList(scanned.records);
  if (!reading.laterArchives.empty())
    view.AppendLog(path + " second archive found at byte " + std::to_string(reading.laterArchives.front()) + "....\r\n",
                   LogColour::Black);
  for (const std::string& note : scanned.notes) view.AppendLog(path + " " + note + "....\r\n", LogColour::Black);
  view.AppendLog(path + " file is extracted....\r\n", LogColour::Black);
  view.AppendLog(path + " file is closed....\r\n", LogColour::Black);
  return scanned;
}

}  // namespace tessary
