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

#include "salvage/deflate_mend.h"
#include "salvage/member_mending.h"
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

}  // namespace

int main() {
  // The baseline is the undamaged member: zlib gives up on damaged data early.
  std::printf("%-34s %10s %12s %12s %8s %s\n", "member", "size", "inflate s", "mend s", "ratio", "result");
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
      const auto start = Clock::now();
      const auto mend = tessary::MendDeflate(damaged, size, crc, tessary::ContentCheck::Xml, nullptr,
                                             tessary::MendingBudget(size) + tessary::MendingAllowance::kPerFile);
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("%-34s %10u %12.6f %12.6f %8.0f %s\n",
                  (std::to_string(shapes) + " shapes, " + std::to_string(flips) + " flipped bits").c_str(), size, plain,
                  took, took / plain,
                  mend.whole ? "recovered whole" : mend.stopped ? "gave up at its bound" : "not mended");
    }
  }
  return 0;
}
