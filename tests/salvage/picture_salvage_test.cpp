// SPDX-License-Identifier: GPL-2.0-or-later
// Damaged pictures through the salvage of a whole file: what decodes before
// the damage is kept, in part, under the member's own name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "salvage/file_salvage.h"
#include "salvage/file_scan.h"
#include "salvage/xml/xml_head.h"
#include "tests/salvage/test_pictures.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;
using namespace tessary::test;

namespace {

class PictureSalvageTest : public ::testing::Test {
 protected:
  std::map<std::string, MemberReport> Salvage(const std::string& bytes) {
    WriteFileBytes(damaged_, bytes);
    std::atomic<int> flag{1};
    scanned_ = ScanLocalHeaders(view_, damaged_, flag);
    ::mkdir(target_.c_str(), 0700);
    std::map<std::string, MemberReport> members;
    for (MemberReport& member : SalvageFile(view_, target_, *scanned_).members) {
      std::replace(member.path.begin(), member.path.end(), '\\', '/');  // the scan's separator
      members[member.path] = member;
    }
    return members;
  }

  TempFolder folder_;
  std::string damaged_ = folder_ / "damaged.odg";
  std::string target_ = folder_ / "target";
  RecordingView view_;
  std::optional<ScannedFile> scanned_;
};

// With a central directory, a damaged member's CRC-32 is one that two
// witnesses agree on: such a member was dropped whole.
TEST_F(PictureSalvageTest, ADamagedPictureIsKeptInPartUnderItsName) {
  const Pixels drawn = BusyPicture(64, 48, 4);
  const std::string png = EncodePng(drawn, false, 1024);
  const std::string intact = EncodePng(BusyPicture(16, 16, 4));
  const std::string jpeg = EncodeJpeg(BusyPicture(96, 80, 3));
  const std::string other(3000, 'x');
  std::string archive = ZipBuilder()
                            .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                            .Stored("Pictures/intact.png", intact)
                            .Stored("Pictures/flipped.png", png)
                            .Deflated("Pictures/photo.jpg", jpeg)
                            .Stored("Object 1/data.bin", other)
                            .EndArchive()
                            .bytes();
  // A bit flipped in the middle of the PNG's data and of the other member's,
  // and the JPEG's Deflate data wiped from its middle on.
  const std::size_t pngAt = archive.find(png);
  ASSERT_NE(pngAt, std::string::npos);
  archive[pngAt + png.size() / 2] ^= 0x04;
  archive[archive.find(other) + 1000] ^= 0x04;
  const std::size_t jpegData = archive.find("Pictures/photo.jpg") + std::string("Pictures/photo.jpg").size();
  const std::size_t jpegEnd = archive.find("PK\x03\x04", jpegData);
  std::fill(archive.begin() + static_cast<std::ptrdiff_t>((jpegData + jpegEnd) / 2),
            archive.begin() + static_cast<std::ptrdiff_t>(jpegEnd), '\0');

  std::map<std::string, MemberReport> members = Salvage(archive);
  EXPECT_EQ(members["Pictures/intact.png"].outcome, ExtractOutcome::Whole);
  EXPECT_EQ(ReadFileBytes(target_ + "/Pictures/intact.png"), intact);  // an intact member's bytes never change

  const MemberReport& flipped = members["Pictures/flipped.png"];
  EXPECT_EQ(flipped.outcome, ExtractOutcome::Partial);
  EXPECT_NE(flipped.note.find(" of 48 rows decoded, the rest left transparent, recovered in part"), std::string::npos)
      << flipped.note;
  const std::optional<Pixels> kept = DecodePng(ReadFileBytes(target_ + "/Pictures/flipped.png"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width, 64u);
  EXPECT_EQ(kept->height, 48u);
  EXPECT_TRUE(std::equal(drawn.Row(0), drawn.Row(16), kept->Row(0)));  // rows before the flipped bit
  EXPECT_EQ(kept->Row(47)[3], 0);                                     // the last row transparent

  const MemberReport& photo = members["Pictures/photo.jpg"];
  EXPECT_EQ(photo.outcome, ExtractOutcome::Partial);
  EXPECT_NE(photo.note.find("of 80 scanlines decoded, the rest left grey, recovered in part"), std::string::npos)
      << photo.note;
  const std::optional<Pixels> photoKept = DecodeJpeg(ReadFileBytes(target_ + "/Pictures/photo.jpg"));
  ASSERT_TRUE(photoKept);
  EXPECT_EQ(photoKept->width, 96u);
  EXPECT_EQ(photoKept->height, 80u);

  // Damaged bytes that are no picture are lost, as before.
  EXPECT_EQ(members["Object 1/data.bin"].outcome, ExtractOutcome::Lost);
  struct stat st {};
  EXPECT_NE(::stat((target_ + "/Object 1/data.bin").c_str(), &st), 0);
}

// Without a central directory a lone local header holds the CRC-32, and its
// field may be the damaged byte: data read to its end is kept as read, unless
// the picture's own checks find it damaged.
TEST_F(PictureSalvageTest, APictureWithALoneCrcIsKeptAsReadUnlessItsOwnChecksFail) {
  const Pixels drawn = BusyPicture(64, 48, 4);
  const std::string png = EncodePng(drawn, false, 1024);
  const std::string jpeg = EncodeJpeg(BusyPicture(96, 80, 3));
  std::string archive = ZipBuilder()
                            .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                            .Stored("Pictures/flipped.png", png)
                            .Stored("Pictures/photo.jpg", jpeg)
                            .bytes();
  archive[archive.find(png) + png.size() / 2] ^= 0x04;
  const std::size_t jpegHeader = archive.rfind("PK\x03\x04");
  archive[jpegHeader + 14] ^= 0x01;  // the JPEG's CRC-32 field

  std::map<std::string, MemberReport> members = Salvage(archive);
  EXPECT_EQ(members["Pictures/flipped.png"].outcome, ExtractOutcome::Partial);
  const std::optional<Pixels> kept = DecodePng(ReadFileBytes(target_ + "/Pictures/flipped.png"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Row(47)[3], 0);
  EXPECT_EQ(members["Pictures/photo.jpg"].outcome, ExtractOutcome::Partial);
  EXPECT_EQ(members["Pictures/photo.jpg"].note, "");
  EXPECT_EQ(ReadFileBytes(target_ + "/Pictures/photo.jpg"), jpeg);
}

// An SVG picture is XML: cut by damage, it keeps the shapes before the cut,
// its open elements closed.
TEST_F(PictureSalvageTest, ACutSvgKeepsWhatItDrewBeforeTheCut) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                    "width=\"400\" height=\"300\"><g>";
  for (int i = 0; i < 400; ++i)
    svg += "<text x=\"" + std::to_string(i % 40 * 10) + "\" y=\"" + std::to_string(i / 40 * 30) + "\">word" +
           std::to_string(i * 7919 % 10007) + "</text>";
  svg += "</g></svg>";
  std::string archive = ZipBuilder()
                            .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                            .Deflated("Pictures/chart.svg", svg)
                            .Stored("Pictures/after.png", EncodePng(BusyPicture(16, 16, 4)))
                            .EndArchive()
                            .bytes();
  const std::size_t data = archive.find("Pictures/chart.svg") + std::string("Pictures/chart.svg").size();
  const std::size_t end = archive.find("PK\x03\x04", data);
  std::fill(archive.begin() + static_cast<std::ptrdiff_t>((data + end) / 2), archive.begin() + static_cast<std::ptrdiff_t>(end),
            '\0');

  std::map<std::string, MemberReport> members = Salvage(archive);
  EXPECT_EQ(members["Pictures/chart.svg"].outcome, ExtractOutcome::Partial);
  const std::string kept = ReadFileBytes(target_ + "/Pictures/chart.svg");
  EXPECT_TRUE(IsWellFormedXml(kept)) << kept.substr(kept.size() > 200 ? kept.size() - 200 : 0);
  EXPECT_TRUE(kept.ends_with("</g></svg>"));
  const std::size_t shared = static_cast<std::size_t>(std::mismatch(kept.begin(), kept.end(), svg.begin()).first - kept.begin());
  EXPECT_GT(shared, svg.size() / 4);  // what decodes before the wipe, byte for byte
}

}  // namespace
