// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/carve_progress_line.h"

#include <unistd.h>

namespace tessary {
namespace {

// Divides by 1024 until the value fits its unit; the bound of 4 keeps the index inside kUnits, so
// huge sizes stay in TiB. 1536 gives "1.5 KiB", 1023 gives "1023 bytes".
std::string Size(std::uint64_t bytes) {
  static const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) value /= 1024, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

// The clock behind the time left starts here, so construct the line just before the carve begins.
CarveProgressLine::CarveProgressLine(FILE* to)
    : to_(to), terminal_(::isatty(::fileno(to)) != 0), start_(std::chrono::steady_clock::now()) {}

std::string CarveProgressLine::Text(const CarveProgress& progress, std::chrono::steady_clock::duration elapsed) {
  std::string text = "read " + Size(progress.bytesRead) + " of " + Size(progress.length) + ", " +
                     std::to_string(progress.documentsFound) + (progress.documentsFound == 1 ? " document" : " documents") +
                     " found";
  // No estimate before the first byte, which would divide by zero, nor once all is read.
  if (progress.bytesRead == 0 || progress.bytesRead >= progress.length) return text;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Assumes the speed so far holds: 10 s for 1 GiB of 4 GiB leaves 10 * 3 / 1 = 30 s, shown as
  // "0:30 left".
  const auto left = static_cast<long>(seconds * static_cast<double>(progress.length - progress.bytesRead) /
                                      static_cast<double>(progress.bytesRead));
  return text + ", " + std::to_string(left / 60) + ":" + (left % 60 < 10 ? "0" : "") + std::to_string(left % 60) + " left";
}

void CarveProgressLine::Show(const CarveProgress& progress) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call is drawn at once; later ones within 200 ms of the last drawing are dropped.
  if (shown_ && now - lastDrawn_ < std::chrono::milliseconds(200)) return;
  lastDrawn_ = now;
  // Returns to the line's start and erases it, so a shorter text leaves no tail of the longer one.
  std::fprintf(to_, "\r\033[K%s", Text(progress, now - start_).c_str());
  std::fflush(to_);
  shown_ = true;
}

void CarveProgressLine::Clear() {
  // Nothing was drawn if no terminal is there, so no escape codes reach a file or pipe.
  if (!shown_) return;
  std::fputs("\r\033[K", to_);
  std::fflush(to_);
  shown_ = false;
}

}  // namespace tessary
