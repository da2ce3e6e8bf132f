// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/deflate/deflate_mend.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "salvage/deflate/deflate_decoder.h"
#include "salvage/xml/xml_output_judge.h"
#include "salvage/xml/xml_repair.h"
#include "tests/salvage/deflated_drawing.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;
const XmlOutputJudge kXml;

using testing_support::DrawingXml;
using testing_support::PlainInflate;

Bytes Deflate(const std::string& data, int level = 9, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}


void FlipBit(Bytes& data, std::uint64_t bit) { data[bit >> 3] ^= static_cast<std::uint8_t>(1u << (bit & 7)); }

// The first bit from `from` on whose flip shows in the XML (a flip that
// leaves well-formed XML behind is beyond any plausibility check).
std::uint64_t VisibleFlipFrom(const Bytes& compressed, const std::string& original, std::uint64_t from) {
  for (std::uint64_t bit = from;; ++bit) {
    Bytes damaged = compressed;
    FlipBit(damaged, bit);
    const std::string out = PlainInflate(damaged, original.size());
    if (out != original && CloseCutXml(out) != out) return bit;
  }
}

std::string Decoded(const Bytes& compressed, std::size_t limit, RestartPoints* points = nullptr) {
  Bytes out;
  DeflateDecoder decoder(compressed, out, limit);
  EXPECT_EQ(decoder.Run({}, kNoLimit, points, 4096), InflateStatus::Ended);
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(decoder.at().out));
}

// Decoding again from each kept point gives `original`.
void RestartsFromEveryPoint(const Bytes& compressed, const RestartPoints& points, const std::string& original) {
  for (const DecodePoint& point : points) {
    Bytes again(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(point.out));
    DeflateDecoder decoder(compressed, again, original.size());
    ASSERT_EQ(decoder.Run(point, kNoLimit), InflateStatus::Ended);
    ASSERT_EQ(std::string(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(decoder.at().out)), original);
  }
}

TEST(DeflateDecoder, DecodesWhatZlibWritesAndRestartsFromEverySavedPoint) {
  const std::string original = DrawingXml(600);
  for (auto [level, strategy] : {std::pair{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},
                                 {9, Z_DEFAULT_STRATEGY}, {9, Z_HUFFMAN_ONLY}}) {
    SCOPED_TRACE(testing::Message() << "level " << level << " strategy " << strategy);
    const Bytes compressed = Deflate(original, level, strategy);
    RestartPoints points;
    ASSERT_EQ(Decoded(compressed, original.size(), &points), original);
    ASSERT_FALSE(points.empty());
    // Restarting needs only the output before the point: the point holds its block's codes.
    RestartsFromEveryPoint(compressed, points, original);
  }
}

TEST(DeflateDecoder, GrowsItsOutputWithWhatIsDecodedNotWithTheLimit) {
  const std::string original = DrawingXml(40);
  const Bytes compressed = Deflate(original);
  Bytes out;
  DeflateDecoder decoder(compressed, out, std::size_t{1} << 32);
  ASSERT_EQ(decoder.Run({}, kNoLimit), InflateStatus::Ended);
  EXPECT_EQ(decoder.at().out, original.size());
  EXPECT_LE(out.size(), std::max<std::size_t>(2 * original.size(), 64 * 1024));
  // The limit still holds: a stream that wants more overflows.
  Bytes small;
  EXPECT_EQ(DeflateDecoder(compressed, small, original.size() - 1).Run({}, kNoLimit), InflateStatus::Overflow);
  EXPECT_EQ(small.size(), original.size() - 1);
}

// Bits as Deflate packs them, from each byte's least significant bit on.
class BitWriter {
 public:
  BitWriter& Put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
    return *this;
  }
  // A Huffman code goes out from its most significant bit on.
  BitWriter& PutCode(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
    return *this;
  }
  // Zero bytes after the stream, so that no decoder stops for want of input.
  Bytes Padded() const {
    Bytes padded = bytes_;
    padded.resize(padded.size() + 40);
    return padded;
  }

 private:
  void PutBit(std::uint32_t bit) {
    if (used_ == 8) {
      bytes_.push_back(0);
      used_ = 0;
    }
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << used_++));
  }
  Bytes bytes_;
  int used_ = 8;
};

constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The header of a final dynamic block: `codeLengths` for the code length
// code's 19 symbols, then nothing of the code lengths themselves.
BitWriter DynamicStart(int literals, int distances, const std::vector<int>& codeLengths) {
  BitWriter bits;
  bits.Put(1, 1).Put(2, 2).Put(literals - 257, 5).Put(distances - 1, 5).Put(15, 4);
  for (int symbol : kCodeLengthOrder) bits.Put(codeLengths[symbol], 3);
  return bits;
}

// A final dynamic block's header that sends each of `lengths` (literal/length
// codes, then distance codes) as itself: its code length code gives 4 bits
// to each of 0 to 15, so a length's code is the length.
BitWriter DynamicHeader(int literals, const std::vector<int>& lengths) {
  std::vector<int> codeLengths(19, 0);
  std::fill_n(codeLengths.begin(), 16, 4);
  BitWriter bits = DynamicStart(literals, static_cast<int>(lengths.size()) - literals, codeLengths);
  for (int length : lengths) bits.PutCode(static_cast<std::uint32_t>(length), 4);
  return bits;
}

// Code lengths of `literals` literal/length and `distances` distance codes,
// zero but for those given (distance codes numbered from 0).
std::vector<int> Lengths(int literals, int distances, std::initializer_list<std::pair<int, int>> literal,
                         std::initializer_list<std::pair<int, int>> distance) {
  std::vector<int> lengths(static_cast<std::size_t>(literals + distances), 0);
  for (auto [symbol, length] : literal) lengths[static_cast<std::size_t>(symbol)] = length;
  for (auto [symbol, length] : distance) lengths[static_cast<std::size_t>(literals + symbol)] = length;
  return lengths;
}

// The start of a final block with the fixed codes, then the literal 'a'.
BitWriter FixedWithA() { return BitWriter().Put(1, 1).Put(1, 2).PutCode(0x30 + 'a', 8); }

// What zlib's inflate says of a stream: its message when it refuses it,
// "valid" when it ends, "more input" when it waits for more.
std::string ZlibVerdict(const Bytes& stream, std::string* output = nullptr) {
  std::string out(1024, '\0');
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const std::string verdict = result == Z_DATA_ERROR ? z.msg : result == Z_STREAM_END ? "valid" : "more input";
  if (output) *output = out.substr(0, z.total_out);
  inflateEnd(&z);
  return verdict;
}

TEST(DeflateDecoder, RefusesWhatZlibRefusesForTheSameReason) {
  struct Case {
    const char* what;
    Bytes stream;
    InflateStatus status;
    const char* zlib;
  };
  const std::vector<int> allOne(19, 1), noCodes(19, 0);
  std::vector<int> onlyRepeat(19, 0), repeatFirst(19, 0), zeroRuns(19, 0);
  onlyRepeat[16] = 1;
  repeatFirst[16] = repeatFirst[0] = 1;  // 0 is sent as 0, a repeat as 1
  zeroRuns[18] = zeroRuns[0] = 1;
  const Case cases[] = {
      {"block type 3", {0x07}, InflateStatus::InvalidBlockType, "invalid block type"},
      {"stored length and complement disagree", {0x01, 0x05, 0x00, 0x00, 0x00},
       InflateStatus::InvalidStoredBlockLengths, "invalid stored block lengths"},
      {"287 literal/length codes", {0xF5, 0xFF, 0xFF}, InflateStatus::TooManyLengthOrDistanceSymbols,
       "too many length or distance symbols"},
      {"31 distance codes", BitWriter().Put(1, 1).Put(2, 2).Put(0, 5).Put(30, 5).Put(0, 4).Padded(),
       InflateStatus::TooManyLengthOrDistanceSymbols, "too many length or distance symbols"},
      {"over-subscribed code length code", DynamicStart(257, 1, allOne).Padded(), InflateStatus::InvalidCodeLengthsSet,
       "invalid code lengths set"},
      {"incomplete code length code", DynamicStart(257, 1, onlyRepeat).Padded(), InflateStatus::InvalidCodeLengthsSet,
       "invalid code lengths set"},
      // zlib reads every length as 0 with an empty code length code; the
      // stream fails all the same, only later
      {"empty code length code", DynamicStart(257, 1, noCodes).Padded(), InflateStatus::InvalidCodeLengthsSet,
       "invalid code -- missing end-of-block"},
      {"repeat of no length", DynamicStart(257, 1, repeatFirst).PutCode(1, 1).Put(0, 2).Padded(),
       InflateStatus::InvalidBitLengthRepeat, "invalid bit length repeat"},
      {"repeat past the last length",
       DynamicStart(257, 1, zeroRuns).PutCode(1, 1).Put(127, 7).PutCode(1, 1).Put(127, 7).Padded(),
       InflateStatus::InvalidBitLengthRepeat, "invalid bit length repeat"},
      {"no end-of-block code", DynamicHeader(257, Lengths(257, 1, {{'a', 1}, {'b', 1}}, {{0, 1}})).Padded(),
       InflateStatus::MissingEndOfBlock, "invalid code -- missing end-of-block"},
      {"over-subscribed literal/length code",
       DynamicHeader(257, Lengths(257, 1, {{'a', 1}, {'b', 1}, {256, 1}}, {{0, 1}})).Padded(),
       InflateStatus::InvalidLiteralLengthsSet, "invalid literal/lengths set"},
      {"a lone literal/length code of 2 bits", DynamicHeader(257, Lengths(257, 1, {{256, 2}}, {{0, 1}})).Padded(),
       InflateStatus::InvalidLiteralLengthsSet, "invalid literal/lengths set"},
      {"over-subscribed distance code",
       DynamicHeader(257, Lengths(257, 3, {{'a', 1}, {256, 1}}, {{0, 1}, {1, 1}, {2, 1}})).Padded(),
       InflateStatus::InvalidDistancesSet, "invalid distances set"},
      {"a lone distance code of 2 bits", DynamicHeader(257, Lengths(257, 1, {{'a', 1}, {256, 1}}, {{0, 2}})).Padded(),
       InflateStatus::InvalidDistancesSet, "invalid distances set"},
      {"the missing half of a lone 1-bit literal/length code",
       DynamicHeader(257, Lengths(257, 1, {{256, 1}}, {})).PutCode(1, 1).Padded(),
       InflateStatus::InvalidLiteralLengthCode, "invalid literal/length code"},
      {"literal/length code 286 of the fixed codes", FixedWithA().PutCode(0xC6, 8).Padded(),
       InflateStatus::InvalidLiteralLengthCode, "invalid literal/length code"},
      {"distance code 30 of the fixed codes", FixedWithA().PutCode(1, 7).PutCode(30, 5).Padded(),
       InflateStatus::InvalidDistanceCode, "invalid distance code"},
      {"a distance before the output's start", FixedWithA().PutCode(1, 7).PutCode(1, 5).Padded(),
       InflateStatus::InvalidDistanceTooFarBack, "invalid distance too far back"},
      {"a stored block cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}, InflateStatus::InputEnd, "more input"},
      {"a dynamic header cut short", {0x05, 0x00}, InflateStatus::InputEnd, "more input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(64);
    EXPECT_EQ(DeflateDecoder(c.stream, out, out.size()).Run({}, out.size()), c.status);
    EXPECT_EQ(ZlibVerdict(c.stream), c.zlib);
  }
  Bytes out(4);  // the stream wants more room than the member has
  const Bytes longer = Deflate("abcdefgh");
  EXPECT_EQ(DeflateDecoder(longer, out, out.size()).Run({}, 100), InflateStatus::Overflow);
}

TEST(DeflateDecoder, TakesTheIncompleteCodesZlibTakes) {
  struct Case {
    const char* what;
    Bytes stream;
    std::string output;
  };
  // Literal/length codes: 257 (a length of 3) in 1 bit, 'a' and end-of-block in 2.
  const auto aRepeated = Lengths(258, 1, {{'a', 2}, {256, 2}, {257, 1}}, {{0, 1}});
  const Case cases[] = {
      {"a lone 1-bit distance code",
       DynamicHeader(258, aRepeated).PutCode(2, 2).PutCode(0, 1).PutCode(0, 1).PutCode(3, 2).Padded(), "aaaa"},
      {"no distance code at all",
       DynamicHeader(257, Lengths(257, 1, {{'a', 1}, {256, 1}}, {})).PutCode(0, 1).PutCode(0, 1).PutCode(1, 1).Padded(),
       "aa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(64);
    DeflateDecoder decoder(c.stream, out, out.size());
    EXPECT_EQ(decoder.Run({}, out.size()), InflateStatus::Ended);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(decoder.at().out)), c.output);
    std::string zlibOutput;
    EXPECT_EQ(ZlibVerdict(c.stream, &zlibOutput), "valid");
    EXPECT_EQ(zlibOutput, c.output);
  }
}

// A dynamic block holding the one literal 'a': literal 'a' and end-of-block
// in 1 bit each, sent with a code length code of four 2-bit codes (0, 1, 17, 18).
void PutTinyDynamicBlock(BitWriter& bits, bool last) {
  bits.Put(last ? 1 : 0, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(15, 4);
  for (int symbol : kCodeLengthOrder) bits.Put(symbol == 0 || symbol == 1 || symbol == 17 || symbol == 18 ? 2 : 0, 3);
  // 97 zeros, a 1 for 'a', 158 zeros, a 1 for end-of-block, no distance code.
  bits.PutCode(3, 2).Put(86, 7).PutCode(1, 2).PutCode(3, 2).Put(127, 7).PutCode(3, 2).Put(9, 7).PutCode(1, 2).PutCode(0, 2);
  bits.PutCode(0, 1).PutCode(1, 1);
}

TEST(RestartPoints, ManyTinyBlocksKeepABoundedNumberOfTablesAndEveryKeptPointRestarts) {
  constexpr int kBlocks = 5000;
  BitWriter bits;
  for (int i = 0; i < kBlocks; ++i) PutTinyDynamicBlock(bits, i == kBlocks - 1);
  const Bytes stream = bits.Padded();
  const std::string original(kBlocks, 'a');
  ASSERT_EQ(PlainInflate(stream, original.size()), original);
  // A point after every symbol, each holding its block's tables, as the realigning keeps them.
  RestartPoints points;
  Bytes out;
  ASSERT_EQ(DeflateDecoder(stream, out, original.size()).Run({}, kNoLimit, &points, 1), InflateStatus::Ended);
  EXPECT_LE(points.tables(), RestartPoints::kMostTables);
  EXPECT_GT(points.size(), RestartPoints::kMostTables / 4);  // thinned, not emptied
  EXPECT_EQ(points.front().bit, 0u);
  RestartsFromEveryPoint(stream, points, original);
}

TEST(DeflateMend, FlippedBitsAreCorrectedByteIdentical) {
  const std::string original = DrawingXml(900);
  const Bytes compressed = Deflate(original);
  const std::uint64_t bits = compressed.size() * 8;
  const std::vector<std::vector<double>> cases = {{0.3}, {0.8}, {0.2, 0.5, 0.9}};
  for (const auto& fractions : cases) {
    Bytes damaged = compressed;
    std::vector<std::uint64_t> flipped;
    for (double fraction : fractions) {
      flipped.push_back(VisibleFlipFrom(compressed, original, static_cast<std::uint64_t>(fraction * bits)));
      FlipBit(damaged, flipped.back());
    }
    SCOPED_TRACE(testing::Message() << fractions.size() << " flips, first at bit " << flipped.front());
    const DeflateMend mend = MendDeflate(damaged, static_cast<std::uint32_t>(original.size()), Crc(original),
                                         &kXml, nullptr, kPlenty);
    EXPECT_TRUE(mend.whole);
    EXPECT_EQ(std::string(mend.data.begin(), mend.data.end()), original);
    EXPECT_EQ(mend.flippedBits.size(), fractions.size());
  }
}

// Two flips in a dynamic block's code tables leave the block invalid
// whichever one alone is undone: only the pair mends it. Each case is
// checked to be one no single change mends.
TEST(DeflateMend, TwoFlipsInABlocksCodeTablesAreMendedAsAPair) {
  const std::string original = DrawingXml(40);
  const Bytes compressed = Deflate(original);
  ASSERT_EQ(compressed[0] & 0x6, 0x4) << "a dynamic block";
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{20, 61}, {35, 140}, {90, 300}};
  for (const auto& [first, second] : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << first << " and " << second);
    Bytes damaged = compressed;
    FlipBit(damaged, first);
    FlipBit(damaged, second);
    bool singleMends = false;
    for (const std::uint64_t undone : {first, second}) {
      Bytes one = damaged;
      FlipBit(one, undone);
      singleMends = singleMends || PlainInflate(one, original.size()) == original;
    }
    ASSERT_FALSE(singleMends);
    const DeflateMend mend = MendDeflate(damaged, static_cast<std::uint32_t>(original.size()), Crc(original), &kXml,
                                         nullptr, MendingBudget(static_cast<std::uint32_t>(original.size())) + 96'000'000);
    EXPECT_TRUE(mend.whole);
    EXPECT_EQ(mend.flippedBits, (std::vector<std::uint64_t>{first, second}));
  }
}

// Documents of the corpus whose content.xml took three flipped bits, each
// misleading a search that trusts plausible output alone. In the drawing, the
// first flip turns "auto-grow-width" into "auto-grow-widh", well-formed for a
// kilobyte, and the second lets several neighbouring changes read cleanly
// past the fault, where only the true one reads on to the third. In the
// others, flips fall in the root's namespace declarations ("…/2004/writer"
// read as "…/2004/w:tcer"), or a change a token further on rewrites more.
TEST(DeflateMend, NearMissNamesSpellingsAndChangesThatReadOnlyAWhileDoNotMislead) {
  struct Case {
    const char* file;  // below the corpus folder
    std::size_t dataOffset, compressedSize;
    std::uint32_t size, crc;
    std::vector<std::uint64_t> flips;
  };
  const Case cases[] = {
      {"damaged/mummer_AlignmentTypes__bitflip.odg", 5192, 6853, 145460, 0x5b21a441, {5357, 15012, 19238}},
      {"damaged/gen_png_debian_logo__bitflip.odg", 3281, 1406, 7122, 0x4089cab7, {3441, 6050, 7409}},
      {"../kinds/damaged/lo_Metropolis__bitflip.otp", 135, 1238, 5388, 0xbe09967d, {755, 3648, 7161}},
      {"../kinds/damaged/lo_Nature_Illustration__bitflip.otp", 135, 1507, 7779, 0xc892debd, {169, 3527, 5854}},
      {"../kinds/damaged/lo_CV__bitflip.ott", 127, 1742, 13118, 0xfd1e532d, {959, 2537, 10853}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = ReadFileBytes(std::string(TESSARY_CORPUS_DIR) + "/" + c.file);
    ASSERT_GE(file.size(), c.dataOffset + c.compressedSize);
    const Bytes damaged(file.begin() + static_cast<std::ptrdiff_t>(c.dataOffset),
                        file.begin() + static_cast<std::ptrdiff_t>(c.dataOffset + c.compressedSize));
    const DeflateMend mend = MendDeflate(damaged, c.size, c.crc, &kXml, nullptr, kPlenty);
    EXPECT_TRUE(mend.whole);
    std::vector<std::uint64_t> flipped = mend.flippedBits;
    std::sort(flipped.begin(), flipped.end());
    EXPECT_EQ(flipped, c.flips);
  }
}

TEST(DeflateMend, StopOrAnExhaustedBudgetEndsItWithNothingChanged) {
  const std::string original = DrawingXml(900);
  Bytes damaged = Deflate(original);
  FlipBit(damaged, VisibleFlipFrom(damaged, original, damaged.size() * 4));
  const std::atomic<int> stopped{0};
  for (auto [flag, budget] : {std::pair{&stopped, kPlenty}, {nullptr, std::uint64_t{0}}}) {
    const auto start = std::chrono::steady_clock::now();
    const DeflateMend mend =
        MendDeflate(damaged, static_cast<std::uint32_t>(original.size()), Crc(original), &kXml, flag, budget);
    EXPECT_TRUE(mend.stopped);
    EXPECT_FALSE(mend.whole);
    EXPECT_TRUE(mend.flippedBits.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST(DeflateMend, ReadingCountsAsWorkWhereLittleIsWritten) {
  // Empty stored blocks write nothing: 100,000 of them read half a megabyte.
  Bytes stream;
  for (int i = 0; i < 100000; ++i) stream.insert(stream.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
  const std::string original = "a";
  const Bytes last = Deflate(original);
  stream.insert(stream.end(), last.begin(), last.end());
  ASSERT_EQ(PlainInflate(stream, 1), original);
  const DeflateMend mend = MendDeflate(stream, 1, Crc(original) ^ 1u, nullptr, nullptr, kPlenty);
  EXPECT_FALSE(mend.whole);
  EXPECT_GE(mend.workSpent, 500000u);
}

TEST(DeflateMend, AStreamCutShortIsNotMended) {
  const std::string original = DrawingXml(300);
  Bytes cut = Deflate(original);
  cut.resize(cut.size() / 2);
  const DeflateMend mend =
      MendDeflate(cut, static_cast<std::uint32_t>(original.size()), Crc(original), &kXml, nullptr, kPlenty);
  EXPECT_FALSE(mend.whole);
  EXPECT_TRUE(mend.flippedBits.empty());
  EXPECT_EQ(std::string(mend.data.begin(), mend.data.end()), PlainInflate(cut, original.size()));
}

}  // namespace
