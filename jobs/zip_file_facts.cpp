// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/zip_file_facts.h"

#include <algorithm>

#include "platform/little_endian.h"

namespace tessary {
namespace {

// Works out what an archive entry records of its source file: attributes, a FAT time and three
// Unix times, with a check for a Windows executable image that decides the execute bit. File times
// are shifted by one given UTC offset and then split as if they were UTC.
std::tm Fields(std::time_t t) {
  std::tm fields{};
  gmtime_r(&t, &fields);
  return fields;
}

// The moved time's calendar fields read as local standard time, with the
// years kept inside 1970..2037.
std::uint32_t UnixTime(std::time_t moved) {
  std::tm fields = Fields(moved);
  // tm_year counts from 1900, so 70 is 1970 and 137 is 2037. Only the date is replaced; the time
  // of day stays.
  if (fields.tm_year < 70) {
    fields.tm_year = 70;
    fields.tm_mon = 0;
    fields.tm_mday = 1;
  } else if (fields.tm_year > 137) {
    fields.tm_year = 137;
    fields.tm_mon = 11;
    fields.tm_mday = 31;
  }
  fields.tm_isdst = 0;
  std::time_t seconds = std::mktime(&fields);
  // East of UTC, midnight on 1 January 1970 comes out negative (-3600 at one hour ahead) and would
  // wrap to a huge unsigned value.
  return static_cast<std::uint32_t>(std::max<std::time_t>(seconds, 0));
}

}  // namespace

bool IsExecutableImage(const ExecutableProbe& probe) {
  if (probe.size <= 40 || probe.headSize < 64 || probe.head[0] != 'M' || probe.head[1] != 'Z') return false;
  std::uint64_t peOffset = LittleEndian32(probe.head + 60);
  // The sum is done in 64 bits, so an offset near 4 GiB cannot wrap past the size check.
  if (peOffset + 52 >= probe.size || !probe.signatureRead) return false;
  switch (probe.signatureAtOffset) {
    case 0x00004550: case 0x0000454E: case 0x0000454C: case 0x00005A4D: return true;
    default: return false;
  }
}

long CurrentUtcOffset() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

std::uint32_t DosDateTime(const std::tm& fields) {
  int year = std::clamp(fields.tm_year + 1900, 1980, 2107);
  bool clamped = year != fields.tm_year + 1900;
  int month = clamped ? 1 : fields.tm_mon + 1, day = clamped ? 1 : fields.tm_mday;
  int hour = clamped ? 0 : fields.tm_hour, minute = clamped ? 0 : fields.tm_min, second = clamped ? 0 : fields.tm_sec;
  std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  // Seconds are stored in steps of two: 56 becomes 28, and a leap second of 60 is held to 59 and
  // becomes 29.
  std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (std::min(second, 59) / 2));
  return (date << 16) | time;
}

ZipFileFacts FactsOf(const struct stat& st, std::time_t creation, bool executable, long utcOffset) {
  ZipFileFacts facts;
  const bool readOnly = (st.st_mode & S_IWUSR) == 0;
  std::uint32_t dos = 0x20 | (readOnly ? 0x01 : 0);
  std::uint32_t mode = 0x8000 | 0x0100 | (readOnly ? 0 : 0x0080) | (executable ? 0x0040 : 0);
  // Unix mode in the high half, DOS attributes in the low: a writable file that is not executable
  // gives 0x81800020.
  facts.externalAttributes = (mode << 16) | dos;
  const std::time_t modified = st.st_mtime + utcOffset;
  facts.dosTime = DosDateTime(Fields(modified));
  facts.modified = UnixTime(modified);
  facts.accessed = UnixTime(st.st_atime + utcOffset);
  facts.created = UnixTime(creation + utcOffset);
  return facts;
}

}  // namespace tessary
