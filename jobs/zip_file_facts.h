// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace tessary {

// What an archive entry records of its source file.
struct ZipFileFacts {
  std::uint32_t externalAttributes = 0;
  std::uint32_t dosTime = 0;  // time low, date high
  std::uint32_t modified = 0, accessed = 0, created = 0;  // Unix times for the extra fields
};

// `head` holds the file's first bytes (up to 64 are looked at, and the four
// at the PE header offset if `peSignature` could be read).
struct ExecutableProbe {
  std::uint64_t size = 0;
  unsigned char head[64] = {};
  std::size_t headSize = 0;
  std::uint32_t signatureAtOffset = 0;  // the 32-bit value at e_lfanew, if read
  bool signatureRead = false;
};
bool IsExecutableImage(const ExecutableProbe& probe);

// `utcOffset` is local time minus UTC now, in seconds, applied to all times.
ZipFileFacts FactsOf(const struct stat& st, std::time_t creation, bool executable, long utcOffset);

// Local time minus UTC at this moment, in seconds.
long CurrentUtcOffset();

// FAT date and time of a broken-down time (clamped to 1980..2107).
std::uint32_t DosDateTime(const std::tm& fields);

}  // namespace tessary
