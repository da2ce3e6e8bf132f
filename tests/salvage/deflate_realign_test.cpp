// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/deflate/deflate_realign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "salvage/deflate/deflate_decoder.h"
#include "salvage/xml/xml_output_judge.h"
#include "tests/salvage/deflated_drawing.h"
#include "tests/support/zip_builder.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;
const XmlOutputJudge kXml;

// The compressed bits where the stream's blocks start.
std::vector<std::uint64_t> BlockStarts(const Bytes& compressed, std::size_t size) {
  RestartPoints points;
  Bytes out;
  DeflateDecoder(compressed, out, size).Run({}, size, &points, size);
  std::vector<std::uint64_t> starts;
  for (const DecodePoint& p : points)
    if (p.AtBoundary()) starts.push_back(p.bit);
  return starts;
}

void Overwrite(Bytes& data, std::size_t from, std::size_t count, bool wipe) {
  std::uint32_t noise = 12345;
  for (std::size_t i = from; i < from + count && i < data.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    data[i] = wipe ? 0 : static_cast<std::uint8_t>(noise >> 16);
  }
}

// Unknown ranges sorted, disjoint, apart and zeroed; every other byte is the
// original's at its place. Returns how many bytes after the first unknown
// range are known.
std::size_t ExpectTrueToOriginal(const GappedBytes& gapped, const std::string& original) {
  EXPECT_EQ(gapped.bytes.size(), original.size());
  if (gapped.bytes.size() != original.size() || gapped.unknown.empty()) {
    ADD_FAILURE() << "no unknown bytes";
    return 0;
  }
  std::vector<bool> unknown(original.size());
  std::size_t previousEnd = 0;
  for (const ByteRange& range : gapped.unknown) {
    EXPECT_TRUE(range.begin < range.end && range.end <= original.size());
    EXPECT_TRUE(&range == &gapped.unknown.front() || range.begin > previousEnd);
    previousEnd = range.end;
    for (std::size_t i = range.begin; i < range.end && i < original.size(); ++i) unknown[i] = true;
  }
  std::size_t wrong = 0, knownPast = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (unknown[i]) wrong += gapped.bytes[i] != '\0';
    else wrong += gapped.bytes[i] != original[i];
    if (!unknown[i] && i >= gapped.unknown.front().end) ++knownPast;
  }
  EXPECT_EQ(wrong, 0u);
  return knownPast;
}

enum class Where { Fraction, LastBlock, BlockHeader };

struct Damage {
  const char* name;
  Where where;
  double at;          // a fraction of the compressed data, or the number of the block
  std::size_t bytes;  // how many bytes are spoilt
  bool wipe;          // zeroed, else overwritten with noise
};

TEST(RealignDeflate, BringsBackTheRestOfTheStreamInPlaceAfterDamage) {
  const std::string original = DrawingXml(1500);
  const Bytes compressed = RawDeflated(original, 4);
  const std::vector<std::uint64_t> starts = BlockStarts(compressed, original.size());
  ASSERT_GE(starts.size(), 4u);
  const Damage cases[] = {
      {"a wiped stretch inside a block", Where::Fraction, 0.4, 200, true},
      {"noise over a stretch inside a block", Where::Fraction, 0.55, 48, false},
      {"a wiped stretch in the last block", Where::LastBlock, 0, 100, true},
      {"a wiped block header", Where::BlockHeader, 2, 40, true},
      {"noise over a block header", Where::BlockHeader, 1, 24, false},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.name);
    Bytes damaged = compressed;
    std::size_t from = static_cast<std::size_t>(damage.at * static_cast<double>(compressed.size()));
    if (damage.where == Where::LastBlock) from = (starts.back() / 8 + compressed.size()) / 2;
    if (damage.where == Where::BlockHeader) from = starts[static_cast<std::size_t>(damage.at)] / 8 - damage.bytes / 4;
    Overwrite(damaged, from, damage.bytes, damage.wipe);
    const auto gapped = RealignDeflate(damaged, static_cast<std::uint32_t>(original.size()), kXml, nullptr, kPlenty);
    ASSERT_TRUE(gapped);
    const std::size_t knownPast = ExpectTrueToOriginal(*gapped, original);
    // Much of what follows the damage comes back, up to the end: all but what
    // the damage took and what the rest copies from that.
    EXPECT_GT(knownPast, (original.size() - gapped->unknown.front().end) / 8);
    EXPECT_LT(gapped->unknown.back().end, original.size());
  }
}

// A sector lost from inside the one block of a corpus drawing's content.xml:
// decoding picks up inside the block after the loss, and the rest is placed
// so that the part keeps its size, the lost sector's output unknown.
TEST(RealignDeflate, PicksUpInsideTheBlockAfterALostSector) {
  constexpr std::size_t kDataOffset = 5192, kCompressed = 6853, kSize = 145460, kLostAt = 3000, kLost = 512;
  const std::string file = ReadFileBytes(std::string(TESSARY_CORPUS_DIR) + "/originals/mummer_AlignmentTypes.odg");
  ASSERT_GE(file.size(), kDataOffset + kCompressed);
  const Bytes compressed(file.begin() + kDataOffset, file.begin() + kDataOffset + kCompressed);
  const std::string original = PlainInflate(compressed, kSize);
  Bytes damaged = compressed;
  damaged.erase(damaged.begin() + kLostAt, damaged.begin() + kLostAt + kLost);
  const auto gapped = RealignDeflate(damaged, kSize, kXml, nullptr, kPlenty, kLost);
  ASSERT_TRUE(gapped);
  EXPECT_GT(ExpectTrueToOriginal(*gapped, original), 0u);
}

TEST(RealignDeflate, GivesNothingWhereNothingFollowsTheDamageOrItIsStopped) {
  const std::string original = DrawingXml(600);
  const Bytes compressed = RawDeflated(original);
  const auto size = static_cast<std::uint32_t>(original.size());
  Bytes wipedToEnd = compressed;
  Overwrite(wipedToEnd, compressed.size() / 2, compressed.size(), true);
  Bytes cut(compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(compressed.size() / 2));
  EXPECT_FALSE(RealignDeflate(compressed, size, kXml, nullptr, kPlenty));  // nothing damaged
  EXPECT_FALSE(RealignDeflate(wipedToEnd, size, kXml, nullptr, kPlenty));
  EXPECT_FALSE(RealignDeflate(cut, size, kXml, nullptr, kPlenty));
  Bytes damaged = compressed;
  Overwrite(damaged, compressed.size() / 3, 100, true);
  ASSERT_TRUE(RealignDeflate(damaged, size, kXml, nullptr, kPlenty));
  const std::atomic<int> stopped{0};
  EXPECT_FALSE(RealignDeflate(damaged, size, kXml, &stopped, kPlenty));
  EXPECT_FALSE(RealignDeflate(damaged, size, kXml, nullptr, 0));
}

}  // namespace
