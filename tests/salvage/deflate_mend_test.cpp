#include "salvage/deflate/deflate_mend.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "salvage/deflate/deflate_decoder.h"
#include "salvage/xml/xml_output_judge.h"
#include "salvage/xml/xml_plausibility.h"
#include "salvage/xml/xml_repair.h"
#include "tests/salvage/deflated_drawing.h"

using namespace tessary;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;
const XmlOutputJudge kXml;

using testing_support::DrawingXml;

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

// What zlib alone makes of a stream: its output up to the first error.
std::string PlainInflate(const Bytes& compressed, std::size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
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

std::string Decoded(const Bytes& compressed, std::size_t size, std::vector<DecodePoint>* points = nullptr) {
  Bytes out(size);
  std::deque<BlockCodes> codes;
  DeflateDecoder decoder(compressed, out.data(), out.size());
  EXPECT_EQ(decoder.Run({}, size + 1, codes, points, 4096), InflateStatus::Ended);
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(decoder.at().out));
}

TEST(DeflateDecoder, DecodesWhatZlibWritesAndRestartsFromEverySavedPoint) {
  const std::string original = DrawingXml(600);
  for (auto [level, strategy] : {std::pair{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},
                                 {9, Z_DEFAULT_STRATEGY}, {9, Z_HUFFMAN_ONLY}}) {
    SCOPED_TRACE(testing::Message() << "level " << level << " strategy " << strategy);
    const Bytes compressed = Deflate(original, level, strategy);
    std::vector<DecodePoint> points;
    ASSERT_EQ(Decoded(compressed, original.size(), &points), original);
    ASSERT_FALSE(points.empty());
    // Restarting needs only the output before the point and the codes read.
    std::deque<BlockCodes> codes;
    Bytes out(original.size());
    DeflateDecoder(compressed, out.data(), out.size()).Run({}, original.size() + 1, codes);
    for (const DecodePoint& point : points) {
      Bytes again(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(point.out));
      again.resize(original.size());
      DeflateDecoder decoder(compressed, again.data(), again.size());
      ASSERT_EQ(decoder.Run(point, original.size() + 1, codes), InflateStatus::Ended);
      ASSERT_EQ(std::string(again.begin(), again.end()), original);
    }
  }
}

TEST(DeflateDecoder, RejectsInconsistentStreams) {
  struct Case {
    Bytes stream;
    InflateStatus status;
  };
  const Case cases[] = {
      {{0x07}, InflateStatus::BadData},                          // block type 3
      {{0x01, 0x05, 0x00, 0x00, 0x00}, InflateStatus::BadData},  // stored length and complement disagree
      {{0xF5, 0xFF, 0xFF}, InflateStatus::BadData},              // more than 286 literal and length codes
      {{0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}, InflateStatus::InputEnd},
  };
  for (const Case& c : cases) {
    Bytes out(16);
    std::deque<BlockCodes> codes;
    EXPECT_EQ(DeflateDecoder(c.stream, out.data(), out.size()).Run({}, out.size(), codes), c.status);
  }
  Bytes out(4);  // the stream wants more room than the member has
  std::deque<BlockCodes> codes;
  const Bytes longer = Deflate("abcdefgh");
  EXPECT_EQ(DeflateDecoder(longer, out.data(), out.size()).Run({}, 100, codes), InflateStatus::Overflow);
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

TEST(XmlPlausibility, StopsAtTheFirstImplausibleByte) {
  struct Case {
    std::string xml;
    std::size_t plausible;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a x='1'><b>t&amp;t</b><!-- c --><![CDATA[<>]]></a>", 72},
      {"<a><b></a>", 9},             // end tag of an element that is not the open one
      {"<a>t\x01</a>", 4},          // control character
      {"<a>\xC3\x28</a>", 4},       // broken UTF-8
      {"<a x=\"<\"/>", 6},          // "<" in an attribute value
      {"<a/><b/>", 5},              // a second root
      {"<a>&;</a>", 4},             // empty entity
      {"<a><1b/></a>", 4},          // name starting with a digit
      {"<a b=1/>", 5},              // unquoted attribute
      // a namespace in OpenDocument's space that it does not define
      {"<a xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:d.0\"/>", 60},
      {"<a xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:x=\"urn:x:d.0\"/>", 83},
      {"<a xmlns:o=\"urn:oasis:na-es:tc:opendocument:xmlns:office:1.0\"/>", 60},
      // a namespace name broken across lines is spelt right all the same
      {"<a xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-\ncompatible:1.0\"/>", 76},
      {"<?xml v?A\n<a/>", 10},                                // markup inside the declaration
      {"<office:doc-ment-content xmlns:office=\"urn:x\"/>", 24},  // a root OpenDocument does not define
      {"<a xmlns:b=\"urn:x\"><b:c/><d:e/></a>", 30},            // a prefix never declared
      {"<a xml:space=\"p\" q:r=\"s\"/>", 25},
      {"<o:a o:v=\"1\" xmlns:o=\"urn:x\"/>", 30},  // declared later in the same tag
  };
  for (const Case& c : cases) {
    XmlPlausibility xml;
    EXPECT_EQ(xml.Feed(reinterpret_cast<const std::uint8_t*>(c.xml.data()), c.xml.size()), c.plausible) << c.xml;
  }
  // Past 512 declarations prefixes are no longer judged: a hostile part
  // must not make each tag's check long.
  std::string crowded = "<a";
  for (int i = 0; i < 512; ++i) crowded += " xmlns:p" + std::to_string(i) + "=\"u\"";
  crowded += "><q:b/></a>";
  EXPECT_EQ(XmlPlausibility().Feed(reinterpret_cast<const std::uint8_t*>(crowded.data()), crowded.size()),
            crowded.size());
  // A copy resumes where its original was.
  XmlPlausibility xml;
  const std::string head = "<a><b>", tail = "</b></c>";
  xml.Feed(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  XmlPlausibility copy = xml;
  EXPECT_EQ(copy.Feed(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()), 7u);
  EXPECT_EQ(copy.openElements(), std::vector<std::string>{"a"});
  EXPECT_EQ(xml.openElements(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
