#include "salvage/byte_search.h"

#include <cstdint>
#include <cstring>

namespace tessary {
namespace {

// Filter on the needle's first and last byte, 32 positions at a time, and
// compare the full needle only where both match (W. Muła, "SIMD-friendly
// algorithms for substring searching"). The compiler's generic vectors keep
// it portable: SSE2/AVX2 on x86, NEON on ARM, plain words elsewhere.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

Block Load(const unsigned char* at) {
  Block b;
  std::memcpy(&b, at, kBlock);
  return b;
}

Block Splat(unsigned char c) {
  Block b;
  for (std::size_t i = 0; i < kBlock; ++i) b[i] = c;
  return b;
}

bool AnySet(Block b) {
  std::uint64_t words[kBlock / 8];
  std::memcpy(words, &b, kBlock);
  std::uint64_t any = 0;
  for (auto w : words) any |= w;
  return any != 0;
}

const unsigned char* FindSlowly(const unsigned char* haystack, std::size_t size, const unsigned char* needle,
                                std::size_t needleSize) {
  for (std::size_t i = 0; i + needleSize <= size; ++i)
    if (std::memcmp(haystack + i, needle, needleSize) == 0) return haystack + i;
  return nullptr;
}

}  // namespace

const unsigned char* FindBytes(const unsigned char* haystack, std::size_t size, const unsigned char* needle,
                               std::size_t needleSize) {
  if (needleSize == 0) return haystack;
  if (size < needleSize) return nullptr;
  const std::size_t last = needleSize - 1;
  const Block first = Splat(needle[0]), final = Splat(needle[last]);
  std::size_t i = 0;
  for (; i + last + 2 * kBlock <= size; i += 2 * kBlock) {
    const unsigned char* at = haystack + i;
    Block low = (Load(at) == first) & (Load(at + last) == final);
    Block high = (Load(at + kBlock) == first) & (Load(at + kBlock + last) == final);
    if (!AnySet(low | high)) continue;
    for (std::size_t lane = 0; lane < 2 * kBlock; ++lane)
      if (at[lane] == needle[0] && std::memcmp(at + lane + 1, needle + 1, last) == 0) return at + lane;
  }
  return FindSlowly(haystack + i, size - i, needle, needleSize);
}

}  // namespace tessary
