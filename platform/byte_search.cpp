// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/byte_search.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tessary {
namespace {

// Filter on the needle's first and last byte, 32 positions at a time, and
// compare the full needle only where both match (W. Muła, "SIMD-friendly
// algorithms for substring searching"). The compiler's generic vectors keep
// it portable: SSE2 on x86, NEON on ARM, plain words elsewhere. x86
// machines with AVX2 take the same filter 64 bytes at a time, with the
// matching lanes read off a bit mask.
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

#if defined(__x86_64__) && defined(__GNUC__)
// Bit i set where `at[i]` is the needle's first byte and `at[i + last]` its last.
[[gnu::target("avx2")]] std::uint32_t CandidateLanes(const unsigned char* at, std::size_t last, __m256i first,
                                                     __m256i final) {
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + last));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, final))));
}

[[gnu::target("avx2")]] const unsigned char* FindWithAvx2(const unsigned char* haystack, std::size_t size,
                                                          const unsigned char* needle, std::size_t needleSize) {
  const std::size_t last = needleSize - 1;
  const __m256i first = _mm256_set1_epi8(static_cast<char>(needle[0]));
  const __m256i final = _mm256_set1_epi8(static_cast<char>(needle[last]));
  std::size_t i = 0;
  for (; i + last + 64 <= size; i += 64) {
    const unsigned char* at = haystack + i;
    std::uint64_t lanes = CandidateLanes(at, last, first, final) |
                          (static_cast<std::uint64_t>(CandidateLanes(at + 32, last, first, final)) << 32);
    for (; lanes != 0; lanes &= lanes - 1) {
      const unsigned char* candidate = at + __builtin_ctzll(lanes);
      if (std::memcmp(candidate + 1, needle + 1, last) == 0) return candidate;
    }
  }
  return FindSlowly(haystack + i, size - i, needle, needleSize);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

const unsigned char* FindBytes(const unsigned char* haystack, std::size_t size, const unsigned char* needle,
                               std::size_t needleSize) {
  if (needleSize == 0) return haystack;
  if (size < needleSize) return nullptr;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx2()) return FindWithAvx2(haystack, size, needle, needleSize);
#endif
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
