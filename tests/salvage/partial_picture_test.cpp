// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/picture/partial_picture.h"

#include <gtest/gtest.h>

#include <chrono>

#include "salvage/picture/partial_jpeg.h"
#include "salvage/picture/partial_png.h"
#include "tests/salvage/test_pictures.h"

using namespace tessary;
using namespace tessary::test;

namespace {

// Damages generated pictures in memory by cutting, flipping bits or wiping, passes them to the
// salvage functions, and decodes what comes back to compare it with the undamaged picture. Two
// fixtures encode the source picture, and each test changes its own copy of the bytes. In a
// salvaged PNG a lost row is made of zero bytes, which Transparent detects; in a salvaged JPEG a
// lost scanline has 128 in every sample, which Grey detects. Further tests feed in garbage, bare
// headers and oversized dimensions, where nothing may be returned, and the last one checks the
// signature tests alone.
bool Transparent(const Pixels& pixels, std::uint32_t y) {
  const std::uint8_t* row = pixels.Row(y);
  // Four bytes per pixel are assumed, so the picture must be RGBA. Colour bytes must be zero as
  // well as alpha: a row with zero alpha but leftover colour does not count as transparent.
  for (std::size_t i = 0; i < std::size_t{pixels.width} * 4; ++i)
    if (row[i] != 0) return false;
  return true;
}

// The length compared comes from `a` alone, so `b` must have rows at least as long, with the same
// number of channels, and must also contain row `y`.
bool SameRow(const Pixels& a, const Pixels& b, std::uint32_t y) {
  return std::equal(a.Row(y), a.Row(y) + std::size_t{a.width} * a.channels, b.Row(y));
}

// The rows of `kept` that came back: each equal to the original's, the rest
// transparent. Fails the test otherwise.
std::uint32_t RowsKept(const Pixels& original, const std::string& png) {
  const std::optional<Pixels> kept = DecodePng(png);
  EXPECT_TRUE(kept) << "not a valid PNG";
  // EXPECT_TRUE records a failure but carries on, so this return is what keeps the empty optional
  // from being dereferenced below.
  if (!kept) return 0;
  EXPECT_EQ(kept->width, original.width);
  EXPECT_EQ(kept->height, original.height);
  std::uint32_t rows = 0;
  // Counts rows from the top until the first transparent one. The loop after it then requires
  // transparency down to the bottom, so a gap followed by more picture fails: with 20 rows kept of
  // 48, rows 20 to 47 are checked.
  while (rows < kept->height && !Transparent(*kept, rows)) {
    EXPECT_TRUE(SameRow(*kept, original, rows)) << "row " << rows;
    ++rows;
  }
  for (std::uint32_t y = rows; y < kept->height; ++y) EXPECT_TRUE(Transparent(*kept, y)) << "row " << y;
  return rows;
}

class PartialPngTest : public ::testing::Test {
 protected:
  // Must stay declared before png_, whose initialiser encodes it, because members are initialised
  // in declaration order.
  Pixels original_ = BusyPicture(64, 48, 4);
  std::string png_ = EncodePng(original_, false, 1024);  // several IDAT chunks
};

TEST_F(PartialPngTest, AnIntactPngComesBackWithEveryRow) {
  const std::optional<PartialPicture> picture = PictureBeforeDamage(png_);
  ASSERT_TRUE(picture);
  EXPECT_EQ(RowsKept(original_, picture->bytes), 48u);
  EXPECT_EQ(picture->how, "all 48 rows decoded");
}

TEST_F(PartialPngTest, RowsBeforeACutComeBackAndTheRestIsTransparent) {
  const auto [idat, length] = FindChunk(png_, "IDAT");
  ASSERT_NE(idat, std::string::npos);
  const std::string cut = png_.substr(0, png_.size() / 2);
  const std::optional<PartialPicture> picture = PictureBeforeDamage(cut);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 64u);
  EXPECT_EQ(picture->height, 48u);
  const std::uint32_t rows = RowsKept(original_, picture->bytes);
  // The bounds are a quarter and three quarters of 48 rows. Half of the compressed bytes need not
  // hold exactly half of the rows, so the exact count is taken from the decoded picture and then
  // has to match the one in the note.
  EXPECT_GT(rows, 12u);
  EXPECT_LT(rows, 36u);
  EXPECT_EQ(picture->how, "the first " + std::to_string(rows) + " of 48 rows decoded, the rest left transparent");
}

// A flipped bit in an IDAT chunk: its CRC-32 says where, and the rows
// decoded from before it stand.
TEST_F(PartialPngTest, AFlippedBitInIdatKeepsTheRowsBeforeIt) {
  std::string damaged = png_;
  // Changes a single bit three fifths into the file. In proportion that is near row 28 of 48,
  // hence the loose bounds of 20 and 40 below.
  damaged[damaged.size() * 3 / 5] ^= 0x10;
  const std::optional<PartialPicture> picture = PictureBeforeDamage(damaged);
  ASSERT_TRUE(picture);
  const std::uint32_t rows = RowsKept(original_, picture->bytes);
  EXPECT_GT(rows, 20u);
  EXPECT_LT(rows, 40u);
}

// Damage a CRC-32 cannot place loses the chunk it lies in; a wiped stretch
// is where it starts.
TEST_F(PartialPngTest, AChunkDamagedInManyBitsIsLeftOutAndAWipeIsCutAt) {
  std::string scrambled = png_;
  const std::size_t at = scrambled.size() * 3 / 5;
  // Hits five bytes, three apart, within a 13-byte stretch. 0x5a has four bits set, so 20 bits
  // change in total, against the one bit of the test above.
  for (std::size_t i = 0; i < 5; ++i) scrambled[at + i * 3] ^= 0x5a;
  const std::optional<PartialPicture> fromScrambled = PictureBeforeDamage(scrambled);
  ASSERT_TRUE(fromScrambled);
  const std::uint32_t scrambledRows = RowsKept(original_, fromScrambled->bytes);

  std::string wiped = png_;
  std::fill(wiped.begin() + static_cast<std::ptrdiff_t>(at), wiped.begin() + static_cast<std::ptrdiff_t>(at + 40), 0);
  const std::optional<PartialPicture> fromWiped = PictureBeforeDamage(wiped);
  ASSERT_TRUE(fromWiped);
  const std::uint32_t wipedRows = RowsKept(original_, fromWiped->bytes);
  EXPECT_GT(scrambledRows, 10u);
  // Both damages start at the same offset. The scrambled chunk is lost from its beginning, while
  // the wiped one can still give the data ahead of the zeros, so the wipe may keep more rows but
  // not fewer.
  EXPECT_GE(wipedRows, scrambledRows);
  EXPECT_LT(wipedRows, 40u);
}

TEST_F(PartialPngTest, AnAncillaryChunkFailingItsCrcIsLeftOut) {
  // The length is passed explicitly because the text contains a NUL, at which a plain C string
  // would end: 7 + 1 + 7 = 15 bytes.
  const std::string text = PngChunk("tEXt", std::string("Comment\0damaged", 15));
  // Offset 33 is the end of IHDR: 8 bytes of signature, then 4 of length, 4 of type, 13 of data
  // and 4 of CRC.
  std::string damaged = png_.substr(0, 33) + text + png_.substr(33);
  // Skips the new chunk's length and type, 8 bytes, and lands on the fifth byte of its text. The
  // stored CRC stays as it was and so no longer matches.
  damaged[33 + 12] ^= 1;
  const std::optional<PartialPicture> picture = PictureBeforeDamage(damaged);
  ASSERT_TRUE(picture);
  EXPECT_EQ(RowsKept(original_, picture->bytes), 48u);
}

TEST_F(PartialPngTest, AnInterlacedPngKeepsItsEarlyPasses) {
  const std::string interlaced = EncodePng(original_, true, 1024);
  const std::optional<PartialPicture> picture = PictureBeforeDamage(interlaced.substr(0, interlaced.size() * 2 / 3));
  ASSERT_TRUE(picture);
  // RowsKept does not fit here. Interlaced passes are stored one after another, so after a cut a
  // single row can mix decoded and missing pixels.
  const std::optional<Pixels> kept = DecodePng(picture->bytes);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width, 64u);
  EXPECT_EQ(kept->height, 48u);
  // Adam7's first pass holds every eighth pixel of every eighth row.
  for (std::uint32_t y = 0; y < 48; y += 8)
    for (std::uint32_t x = 0; x < 64; x += 8)
      EXPECT_TRUE(std::equal(kept->Row(y) + x * 4, kept->Row(y) + x * 4 + 4, original_.Row(y) + x * 4));
  EXPECT_NE(picture->how.find("interlaced:"), std::string::npos) << picture->how;
}

TEST_F(PartialPngTest, NothingComesOfGarbageOrAHeaderAlone) {
  EXPECT_FALSE(PictureBeforeDamage(""));
  EXPECT_FALSE(PictureBeforeDamage("garbage, not a picture at all"));
  EXPECT_FALSE(PictureBeforeDamage(std::string(4096, '\0')));
  EXPECT_FALSE(PictureBeforeDamage(png_.substr(0, 33)));  // signature and IHDR
  EXPECT_FALSE(PictureBeforeDamage(png_.substr(0, 20)));
  const auto [idat, length] = FindChunk(png_, "IDAT");
  EXPECT_FALSE(PictureBeforeDamage(png_.substr(0, idat + 4)));  // a few bytes of zlib header
  std::string badHeader = png_;
  // Byte 20 is the top byte of the height, after 8 bytes of signature, 8 of length and type, and 4
  // of width. The header now claims 48 + 16777216 rows.
  badHeader[20] ^= 1;  // IHDR's CRC-32 fails
  EXPECT_FALSE(PictureBeforeDamage(badHeader));
}

// A header claiming a picture far too large is refused before libpng
// allocates anything of its size.
TEST_F(PartialPngTest, AHostileHeaderIsRefusedWithoutAllocating) {
  const auto [idat, length] = FindChunk(png_, "IDAT");
  // Starts at the IDAT chunk's length field, 8 bytes ahead of its data, so that a new signature
  // and IHDR can be put in front of a complete chunk.
  const std::string rest = png_.substr(idat - 8);
  // The sizes cover a huge area, the largest dimension PNG permits in one row and in one column,
  // 400 million pixels with moderate sides, and a zero width, which PNG forbids.
  for (const auto& [width, height] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {100000, 100000}, {0x7fffffff, 1}, {1, 0x7fffffff}, {20000, 20000}, {0, 10}}) {
    std::string ihdr(13, '\0');
    // PNG stores integers with the highest byte first: 100000 is 0x000186a0 and is written as 00
    // 01 86 a0.
    for (int i = 0; i < 4; ++i) {
      ihdr[static_cast<std::size_t>(i)] = static_cast<char>(width >> (24 - 8 * i));
      ihdr[static_cast<std::size_t>(4 + i)] = static_cast<char>(height >> (24 - 8 * i));
    }
    ihdr[8] = 8;  // RGBA, 8 bits
    ihdr[9] = 6;
    // The chunk is built afresh around the changed header, so its CRC matches and the refusal has
    // to come from the dimensions.
    const std::string hostile = png_.substr(0, 8) + PngChunk("IHDR", ihdr) + rest;
    PngCost cost;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(PngBeforeDamage(hostile, {}, &cost)) << width << "x" << height;
    EXPECT_EQ(cost.peakBytes, 0u) << width << "x" << height;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
}

// Within the pixel bound, every allocation libpng and the picture make
// stays within the memory bound, or the picture is refused.
TEST_F(PartialPngTest, MemoryStaysWithinItsBound) {
  const Pixels wide = BusyPicture(600, 400, 4);
  const std::string interlaced = EncodePng(wide, true);
  PictureLimits limits;
  limits.maxMemory = 256 << 10;  // less than the 960,000 bytes the interlaced image takes
  PngCost cost;
  EXPECT_FALSE(PngBeforeDamage(interlaced.substr(0, interlaced.size() / 2), limits, &cost));
  // A peak above zero shows that decoding had begun before the limit stopped it, unlike the
  // oversized headers above, which are refused with a peak of zero.
  EXPECT_GT(cost.peakBytes, 0u);
  EXPECT_LE(cost.peakBytes, limits.maxMemory);
  // The same half file is tried again with 4,194,304 bytes, enough for the 960,000-byte image, so
  // only the limit decides between the two results.
  limits.maxMemory = 4 << 20;
  EXPECT_TRUE(PngBeforeDamage(interlaced.substr(0, interlaced.size() / 2), limits, &cost));
  EXPECT_LE(cost.peakBytes, limits.maxMemory);
}

class PartialJpegTest : public ::testing::Test {
 protected:
  Pixels original_ = BusyPicture(96, 80, 3);
  std::string jpeg_ = EncodeJpeg(original_);
};

// Zeroed coefficients decode to the middle level, 128, in luma and in both chroma channels, which
// gives 128 in each colour sample too.
bool Grey(const Pixels& pixels, std::uint32_t y) {
  const std::uint8_t* row = pixels.Row(y);
  return std::all_of(row, row + std::size_t{pixels.width} * pixels.channels, [](std::uint8_t v) { return v == 128; });
}

TEST_F(PartialJpegTest, ACutBaselineJpegKeepsItsScanlinesBeforeTheCut) {
  // JPEG is lossy, so kept scanlines are compared with the decoded intact file and not with
  // original_.
  const std::optional<Pixels> whole = DecodeJpeg(jpeg_);
  ASSERT_TRUE(whole);
  const std::optional<PartialPicture> picture = PictureBeforeDamage(jpeg_.substr(0, jpeg_.size() / 2));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 96u);
  EXPECT_EQ(picture->height, 80u);
  const std::optional<Pixels> kept = DecodeJpeg(picture->bytes);
  ASSERT_TRUE(kept) << "not a valid JPEG";
  ASSERT_EQ(kept->width, 96u);
  ASSERT_EQ(kept->height, 80u);
  // Whole iMCU rows of a 4:2:0 picture come back; the first grey scanline
  // may take a quarter of its chroma from the row above.
  std::uint32_t lastDecoded = 79;
  while (lastDecoded > 0 && Grey(*kept, lastDecoded)) --lastDecoded;
  // Rounds down to whole rows of 16 scanlines. With 32 lines kept, the last line that isn't grey
  // is 31, or 32 if chroma smoothing tinted it; (31 + 1) / 16 * 16 and (32 + 1) / 16 * 16 both
  // give 32.
  const std::uint32_t lines = (lastDecoded + 1) / 16 * 16;
  for (std::uint32_t y = lines + 1; y < 80; ++y) EXPECT_TRUE(Grey(*kept, y)) << "scanline " << y;
  EXPECT_GE(lines, 16u);
  EXPECT_LE(lines, 64u);
  // The blocks kept are the original's coefficients: the same pixels, but
  // where the chroma is smoothed across the edge of the grey.
  for (std::uint32_t y = 0; y + 16 < lines; ++y) EXPECT_TRUE(SameRow(*kept, *whole, y)) << "scanline " << y;
  EXPECT_EQ(picture->how, "the first " + std::to_string(lines) + " of 80 scanlines decoded, the rest left grey");
}

// What is written reads again whole: the grey blocks, written with
// optimised Huffman tables, are runs of zero bytes that show no damage.
TEST_F(PartialJpegTest, WhatIsWrittenReadsAgainWhole) {
  const Pixels large = BusyPicture(400, 320, 3);
  // Covers a larger baseline file, its progressive form and the fixture's small one. Each is read
  // intact, then cut to a third, and the salvaged result is read once more.
  for (const std::string& jpeg : {EncodeJpeg(large), EncodeJpeg(large, true), jpeg_}) {
    const std::optional<PartialPicture> intact = PictureBeforeDamage(jpeg);
    ASSERT_TRUE(intact);
    EXPECT_TRUE(intact->whole) << intact->how;
    const std::optional<PartialPicture> picture = PictureBeforeDamage(jpeg.substr(0, jpeg.size() / 3));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->whole);
    const std::optional<PartialPicture> again = PictureBeforeDamage(picture->bytes);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->whole) << again->how;
    EXPECT_EQ(again->how, "all " + std::to_string(picture->height) + " scanlines decoded");
  }
  const Pixels drawn = BusyPicture(64, 48, 4);
  const std::string png = EncodePng(drawn);
  const std::optional<PartialPicture> picture = PictureBeforeDamage(png.substr(0, png.size() / 3));
  ASSERT_TRUE(picture);
  EXPECT_FALSE(picture->whole);
  const std::optional<PartialPicture> again = PictureBeforeDamage(picture->bytes);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->whole);
}

TEST_F(PartialJpegTest, AWipedStretchEndsWhatIsKept) {
  std::string wiped = jpeg_;
  // The last two bytes, the end-of-image marker, are spared, so the file still ends like a
  // complete JPEG and the run of zeros has to reveal the damage. The note must equal that of a cut
  // at the same offset.
  std::fill(wiped.begin() + static_cast<std::ptrdiff_t>(wiped.size() / 2), wiped.end() - 2, 0);
  const std::optional<PartialPicture> fromWiped = PictureBeforeDamage(wiped);
  const std::optional<PartialPicture> fromCut = PictureBeforeDamage(jpeg_.substr(0, jpeg_.size() / 2));
  ASSERT_TRUE(fromWiped);
  ASSERT_TRUE(fromCut);
  EXPECT_EQ(fromWiped->how, fromCut->how);
}

TEST_F(PartialJpegTest, AProgressiveJpegKeepsTheScansBeforeItsDamage) {
  const std::string progressive = EncodeJpeg(original_, true);
  const std::optional<PartialPicture> picture = PictureBeforeDamage(progressive.substr(0, progressive.size() * 3 / 4));
  ASSERT_TRUE(picture);
  const std::optional<Pixels> kept = DecodeJpeg(picture->bytes);
  ASSERT_TRUE(kept) << "not a valid JPEG";
  EXPECT_EQ(kept->width, 96u);
  EXPECT_EQ(kept->height, 80u);
  // Searching backwards from position 0 can match only at the very start, so this checks the
  // prefix and leaves the number of scans open.
  EXPECT_EQ(picture->how.rfind("progressive: its first ", 0), 0u) << picture->how;
  EXPECT_FALSE(Grey(*kept, 79));  // the first scans cover the whole picture
}

TEST_F(PartialJpegTest, AGreyJpegStaysGrey) {
  const Pixels grey = BusyPicture(40, 40, 1);
  const std::string jpeg = EncodeJpeg(grey);
  const std::optional<PartialPicture> picture = PictureBeforeDamage(jpeg.substr(0, jpeg.size() * 2 / 3));
  ASSERT_TRUE(picture);
  const std::optional<Pixels> kept = DecodeJpeg(picture->bytes);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->channels, 1);
  EXPECT_EQ(kept->width, 40u);
}

TEST_F(PartialJpegTest, NothingComesOfAHeaderAloneOrGarbage) {
  EXPECT_FALSE(PictureBeforeDamage(std::string("\xff\xd8\xff", 3)));
  // The two bytes after the APP0 marker are its length. Here they read 0x7878, or 30840, far
  // beyond the 500 bytes that follow.
  EXPECT_FALSE(PictureBeforeDamage(std::string("\xff\xd8\xff\xe0", 4) + std::string(500, 'x')));
  const std::size_t sos = jpeg_.find("\xff\xda");
  ASSERT_NE(sos, std::string::npos);
  EXPECT_FALSE(PictureBeforeDamage(jpeg_.substr(0, sos)));       // tables and frame, no scan
  EXPECT_FALSE(PictureBeforeDamage(jpeg_.substr(0, sos + 20)));  // the scan's header and a few bytes
}

TEST_F(PartialJpegTest, AHostileFrameIsRefused) {
  const std::size_t sof = jpeg_.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  for (const std::uint16_t side : {65000, 9000}) {
    std::string hostile = jpeg_;
    // Height is stored 5 bytes after the start of the frame marker and width 7, past the marker,
    // the segment length and the sample precision. Both are set to the same side, highest byte
    // first: 9000 becomes 23 28.
    for (const std::size_t at : {sof + 5, sof + 7}) {
      hostile[at] = static_cast<char>(side >> 8);
      hostile[at + 1] = static_cast<char>(side & 0xff);
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(JpegBeforeDamage(hostile)) << side;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
}

TEST(PictureSignatures, TellPicturesFromOtherBytes) {
  // MayBeginLikePicture accepts a prefix too short to rule a picture out, even an empty one, while
  // BeginsLikePicture rejects the three bytes of a PNG signature that the former accepts.
  EXPECT_TRUE(MayBeginLikePicture(""));
  EXPECT_TRUE(MayBeginLikePicture("\x89PN"));
  EXPECT_TRUE(MayBeginLikePicture("\xff\xd8"));
  EXPECT_FALSE(MayBeginLikePicture("<?xml"));
  EXPECT_FALSE(BeginsLikePicture("\x89PN"));
  EXPECT_TRUE(BeginsLikePicture(std::string("\xff\xd8\xff\xe0", 4)));
}

}  // namespace
