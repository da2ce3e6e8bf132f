// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

#include "platform/posix_io.h"

namespace tessary {

// How a file's LF bytes stand. In compressed data every byte value is about
// as likely as any other, so about one LF in 256 follows a CR; a text-mode
// transfer upsets that one way or the other.
struct LineEndings {
  std::uint64_t bareLf = 0;  // LF bytes with no CR before them
  std::uint64_t crLf = 0;    // CR LF pairs

  // Every LF became CR LF on the way (a Unix file sent to DOS in text mode):
  // not one LF is left alone. Three pairs make chance negligible (one in
  // 256 cubed).
  bool AllLfGotCr() const { return bareLf == 0 && crLf >= 3; }

  // CR LF may have become LF (sent the other way): pairs are rarer than
  // chance makes them. Only a gate: each CR put back must be proven by a
  // CRC-32.
  bool CrsMayBeLost() const { return bareLf > 0 && crLf * 16 <= bareLf; }
};

LineEndings CountLineEndings(int fd, std::uint64_t length);

// The file open at `fd` with the CR taken out of every CR LF pair, in an
// anonymous file in memory; an invalid descriptor when it cannot be made.
// The conversion from LF to CR LF is undone exactly: a pair the file held
// before had become CR CR LF.
UniqueFd WithoutCrBeforeLf(int fd, std::uint64_t length);

}  // namespace tessary
