// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as a member's data that a disk or a transfer damaged: the
// first bytes choose the CRC-32, the method, how many bytes are too many or
// too few, and whether output is judged as XML. Whatever is restored must
// really carry the CRC-32, and undoing LF to CR LF on the bytes as a file
// must equal taking the CR out of every CR LF pair.
#include <sys/mman.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "platform/posix_io.h"
#include "salvage/transfer/line_endings.h"
#include "salvage/transfer/lost_cr_search.h"
#include "salvage/transfer/stretch_search.h"
#include "salvage/xml/xml_output_judge.h"

namespace {

std::vector<std::uint8_t> WithoutCrBeforeLfInMemory(const uint8_t* data, size_t size) {
  std::vector<std::uint8_t> out;
  for (size_t i = 0; i < size; ++i)
    if (!(data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')) out.push_back(data[i]);
  return out;
}

void CheckUndoneFile(const uint8_t* data, size_t size) {
  tessary::UniqueFd file(::memfd_create("input", MFD_CLOEXEC));
  if (!file.valid() || !tessary::WriteAll(file.get(), data, size)) return;
  tessary::UniqueFd undone = tessary::WithoutCrBeforeLf(file.get(), size);
  if (!undone.valid()) return;
  const std::vector<std::uint8_t> expected = WithoutCrBeforeLfInMemory(data, size);
  std::vector<std::uint8_t> got(expected.size() + 1);
  const long long read = tessary::ReadAt(undone.get(), got.data(), got.size(), 0);
  got.resize(read > 0 ? static_cast<size_t>(read) : 0);
  if (got != expected) __builtin_trap();
}

bool CarriesCrc(const tessary::RestoredData& restored, bool deflated, std::uint32_t crc) {
  const std::vector<std::uint8_t> out =
      deflated ? tessary::DataCheck(true, {crc}, nullptr, nullptr, 1).Output(restored.data) : restored.data;
  return crc32(0, out.data(), static_cast<uInt>(out.size())) == crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckUndoneFile(data, size);
  if (size < 8) return 0;
  std::uint32_t crc = 0;
  std::memcpy(&crc, data, 4);
  const bool deflated = data[4] & 1, xml = data[4] & 2, lost = data[4] & 4;
  const std::size_t count = 1 + data[5] % 4;
  const std::span<const std::uint8_t> member(data + 8, size - 8);
  const tessary::XmlOutputJudge judge;
  tessary::DataCheck check(deflated, {crc}, xml ? &judge : nullptr, nullptr, 8);
  const std::optional<tessary::RestoredData> restored =
      lost ? tessary::RestoreLostCrs(member, count, check)
           : tessary::RemoveInsertedStretch(member, count, data[6], check);
  if (restored && !CarriesCrc(*restored, deflated, crc)) __builtin_trap();
  return 0;
}
