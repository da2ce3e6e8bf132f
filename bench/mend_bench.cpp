// SPDX-License-Identifier: GPL-2.0-or-later
// Mending a damaged content part against plainly inflating it, as a ratio of
// times measured in the same run. The bound promised is 1000; a member alone
// in its file may also spend the file's whole allowance, which dominates for
// small members. The drawing is the one the mending tests use.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "salvage/deflate/deflate_mend.h"
#include "salvage/member_mending.h"
#include "salvage/xml/xml_output_judge.h"
#include "tests/salvage/deflated_drawing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double PlainInflateSeconds(const Bytes& compressed, std::size_t size) {
  Bytes out(size);
  double best = 1e9;
  for (int run = 0; run < 50; ++run) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    const auto start = Clock::now();
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    inflateEnd(&z);
  }
  return best;
}

struct Timed {
  double seconds;
  tessary::DeflateMend mend;
};

Timed TimeMending(const Bytes& damaged, std::uint32_t size, std::uint32_t crc, std::uint64_t budget) {
  const tessary::XmlOutputJudge xml;
  const auto start = Clock::now();
  auto mend = tessary::MendDeflate(damaged, size, crc, &xml, nullptr, budget);
  return {std::chrono::duration<double>(Clock::now() - start).count(), std::move(mend)};
}

const char* Result(const tessary::DeflateMend& mend) {
  return mend.whole ? "recovered whole" : mend.stopped ? "gave up at its bound" : "not mended";
}

}  // namespace

// Each member is mended twice: with its own share of work only, and with the
// file's whole allowance added, as a member alone in its file gets.
int main() {
  // The baseline is the undamaged member: zlib gives up on damaged data early.
  std::printf("%-30s %8s %10s | %10s %6s %-20s | %10s %6s %s\n", "member", "size", "inflate s", "own share", "ratio",
              "result", "+allowance", "ratio", "result");
  std::mt19937 random(12);
  for (int shapes : {200, 1500, 6000}) {
    const std::string original = tessary::testing_support::DrawingXml(shapes);
    const Bytes compressed = tessary::testing_support::RawDeflated(original);
    const auto size = static_cast<std::uint32_t>(original.size());
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(original.data()), size));
    // 40 flipped bits stand for damage single-bit changes cannot mend: the
    // search then spends its whole bound.
    for (int flips : {1, 3, 40}) {
      Bytes damaged = compressed;
      std::uniform_int_distribution<std::uint64_t> bit(16, damaged.size() * 8 - 1);
      for (int i = 0; i < flips; ++i) {
        const std::uint64_t b = bit(random);
        damaged[b >> 3] ^= static_cast<std::uint8_t>(1u << (b & 7));
      }
      const double plain = PlainInflateSeconds(compressed, size);
      const Timed own = TimeMending(damaged, size, crc, tessary::MendingBudget(size));
      const Timed all =
          TimeMending(damaged, size, crc, tessary::MendingBudget(size) + tessary::MendingAllowance::kPerFile);
      std::printf("%-30s %8u %10.6f | %10.6f %6.0f %-20s | %10.6f %6.0f %s\n",
                  (std::to_string(shapes) + " shapes, " + std::to_string(flips) + " flipped bits").c_str(), size, plain,
                  own.seconds, own.seconds / plain, Result(own.mend), all.seconds, all.seconds / plain, Result(all.mend));
    }
  }
  return 0;
}
