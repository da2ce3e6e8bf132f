// SPDX-License-Identifier: GPL-2.0-or-later
// Undoing what a disk or a transfer did to one member against plainly
// inflating it, as a ratio of times measured in the same run. The bound
// promised is 1000. Each damage is timed where it is undone and where it
// cannot be (a CRC-32 nothing matches), when the search spends its bound.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "salvage/transfer/lost_cr_search.h"
#include "salvage/transfer/stretch_search.h"
#include "salvage/xml/xml_output_judge.h"
#include "tests/salvage/deflated_drawing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The same budget the salvage gives each member.
constexpr std::uint64_t kTrials = 200;

double Seconds(const std::function<void()>& work, int runs) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

double PlainInflateSeconds(const Bytes& compressed, std::size_t size) {
  Bytes out(size);
  return Seconds(
      [&] {
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = const_cast<Bytef*>(compressed.data());
        z.avail_in = static_cast<uInt>(compressed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
      },
      50);
}

std::size_t Pairs(const Bytes& data) {
  std::size_t pairs = 0;
  for (std::size_t i = 1; i < data.size(); ++i) pairs += data[i - 1] == '\r' && data[i] == '\n';
  return pairs;
}

// A drawing's part of about `shapes` shapes, one more at a time until its
// compressed data holds `pairs` CR LF pairs of its own, which a transfer
// then takes.
std::string PartWithPairs(int shapes, std::size_t pairs) {
  for (int more = 0;; ++more) {
    const std::string part = tessary::testing_support::DrawingXml(shapes + more);
    if (Pairs(tessary::testing_support::RawDeflated(part)) == pairs) return part;
  }
}

Bytes WithoutPairs(const Bytes& data) {
  Bytes out;
  for (std::size_t i = 0; i < data.size(); ++i)
    if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) out.push_back(data[i]);
  return out;
}

struct Case {
  std::string what;
  Bytes damaged;
  bool lostCrs;
  std::size_t count;  // bytes too many, or CRs lost
};

void Report(const Case& c, const Bytes& original, std::uint32_t crc, std::size_t size, double plain) {
  const tessary::XmlOutputJudge xml;
  bool found = false;
  const double seconds = Seconds(
      [&] {
        tessary::DataCheck check(true, {crc}, &xml, nullptr, kTrials);
        const std::optional<tessary::RestoredData> restored =
            c.lostCrs ? tessary::RestoreLostCrs(c.damaged, c.count, check)
                      : tessary::RemoveInsertedStretch(c.damaged, c.count, 0, check);
        found = restored && restored->data == original;
      },
      3);
  std::printf("%-44s %8zu %10.6f %10.6f %7.0f  %s\n", c.what.c_str(), size, plain, seconds, seconds / plain,
              found ? "undone" : "not undone");
}

}  // namespace

int main() {
  std::printf("%-44s %8s %10s %10s %7s  %s\n", "member and damage", "size", "inflate s", "undo s", "ratio", "result");
  for (int shapes : {200, 1500, 6000}) {
    const std::string xml = tessary::testing_support::DrawingXml(shapes);
    const std::string label = std::to_string(shapes) + " shapes, ";
    // Pairs are rare in compressed data, one in 65536 byte pairs, and a
    // drawing's parts hold one or none: one is lost here.
    const std::vector<std::size_t> pairCounts{1};
    for (std::size_t pairs : pairCounts) {
      const std::string part = PartWithPairs(shapes, pairs);
      const Bytes compressed = tessary::testing_support::RawDeflated(part);
      const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size())));
      const double plain = PlainInflateSeconds(compressed, part.size());
      const Bytes lost = WithoutPairs(compressed);
      const std::string what = label + std::to_string(pairs) + " CR bytes lost";
      Report({what, lost, true, pairs}, compressed, crc, part.size(), plain);
      Report({what + ", no CRC match", lost, true, pairs}, compressed, 0, part.size(), plain);
    }
    const Bytes compressed = tessary::testing_support::RawDeflated(xml);
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uInt>(xml.size())));
    const double plain = PlainInflateSeconds(compressed, xml.size());
    const std::size_t at = compressed.size() / 2 / 512 * 512;
    if (at < 512) continue;
    Bytes duplicated = compressed;
    duplicated.insert(duplicated.begin() + static_cast<std::ptrdiff_t>(at), compressed.begin() + static_cast<std::ptrdiff_t>(at - 512),
                      compressed.begin() + static_cast<std::ptrdiff_t>(at));
    Report({label + "a 512-byte stretch written twice", duplicated, false, 512}, compressed, crc, xml.size(), plain);
    Bytes foreign = compressed;
    Bytes noise(512);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    foreign.insert(foreign.begin() + static_cast<std::ptrdiff_t>(at), noise.begin(), noise.end());
    Report({label + "512 foreign bytes put in", foreign, false, 512}, compressed, crc, xml.size(), plain);
    Report({label + "512 foreign bytes put in, no CRC match", foreign, false, 512}, compressed, 0, xml.size(), plain);
  }
  return 0;
}
