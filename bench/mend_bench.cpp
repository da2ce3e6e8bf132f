// Mending a damaged content part against plainly inflating it, as a ratio of
// times measured in the same run. The bound promised is 1000; a member alone
// in its file may also spend the file's whole allowance, which dominates for
// small members.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "salvage/deflate_mend.h"
#include "salvage/member_mending.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

std::string Drawing(int shapes) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content><office:body><office:drawing>";
  for (int i = 0; i < shapes; ++i)
    xml += "<draw:custom-shape draw:style-name=\"gr" + std::to_string(i % 13) + "\" svg:x=\"" +
           std::to_string(i * 37 % 991) + "cm\" svg:y=\"" + std::to_string(i * 53 % 877) + "cm\"><text:p>Part " +
           std::to_string(i * i % 1009) + "</text:p><draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\"/>" +
           "</draw:custom-shape>\n";
  return xml + "</office:drawing></office:body></office:document-content>";
}

Bytes Deflate(const std::string& data) {
  Bytes out(compressBound(static_cast<uLong>(data.size())) + 64);
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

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
    const std::string original = Drawing(shapes);
    const Bytes compressed = Deflate(original);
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
