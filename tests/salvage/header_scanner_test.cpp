// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/file_scan.h"

#include <gtest/gtest.h>

#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

class HeaderScannerTest : public ::testing::Test {
 protected:
  // Scans `bytes` and returns the records found.
  std::vector<EntryRecord> Scan(const std::string& bytes, int running = 1) {
    WriteFileBytes(path_, bytes);
    std::atomic<int> flag{running};
    ok_ = ScanLocalHeaders(view_, path_, flag).has_value();
    return view_.scanRows;
  }

  TempFolder folder_;
  std::string path_ = folder_ / "drawing.odg";
  RecordingView view_;
  bool ok_ = false;
};

TEST_F(HeaderScannerTest, FindsAHeaderAtEveryStartingOffset) {
  const std::string archive = ZipBuilder().Deflated("content.xml", "<a/>").Stored("meta.xml", "<m/>").bytes();
  for (std::size_t garbage : {0u, 1u, 2u, 3u, 4u, 100u}) {
    auto rows = Scan(std::string(garbage, 'x') + archive);
    ASSERT_EQ(rows.size(), 2u) << garbage << " bytes before the first header";
    EXPECT_EQ(rows[0].path, "content.xml");
    EXPECT_EQ(rows[0].dataOffset, garbage + 30 + 11);
    view_.scanRows.clear();
  }
}

TEST_F(HeaderScannerTest, LogsOpenExtractedClosedAndFindsNothingInAnEmptyFile) {
  EXPECT_TRUE(Scan("").empty());
  EXPECT_TRUE(ok_);
  EXPECT_EQ(view_.logLines, (std::vector<std::string>{"black: " + path_ + " file is open....",
                                                      "black: " + path_ + " file is extracted....",
                                                      "black: " + path_ + " file is closed...."}));
  EXPECT_TRUE(Scan("PK\x03").empty());
}

TEST_F(HeaderScannerTest, AFileThatCannotBeOpenedShowsItsPathAndTheSystemTextAndLogsNothing) {
  std::atomic<int> flag{1};
  const std::string missing = folder_ / "missing.odg";
  EXPECT_FALSE(ScanLocalHeaders(view_, missing, flag));
  EXPECT_EQ(view_.messages, std::vector<std::string>{missing + ": No such file or directory"});
  EXPECT_TRUE(view_.logLines.empty());
}

// UTF-8 names read as UTF-8 with bit 11 or without; other bytes are widened.
TEST_F(HeaderScannerTest, ReadsNamesAsUtf8OrWidensThemAndKeepsTheirBytes) {
  struct Case {
    std::string bytes;
    std::uint16_t flags;
    std::string path;
  };
  for (const Case& c : {Case{"Pictures/logo-\xC3\xA9.png", 0x0800, "Pictures\\logo-\xC3\xA9.png"},
                        Case{"Pictures/logo-\xC3\xA9.png", 0, "Pictures\\logo-\xC3\xA9.png"},
                        Case{"Pictures/\xE9t\xE9.png", 0, "Pictures\\\xC3\xA9t\xC3\xA9.png"},      // Latin-1 widened
                        Case{"\xC0\xAF.png", 0x0800, "\xC3\x80\xC2\xAF.png"}}) {                   // overlong: not UTF-8
    view_.scanRows.clear();
    auto rows = Scan(ZipBuilder().Add({.name = c.bytes, .data = "png", .method = 0, .flags = c.flags}).bytes());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, c.path);
    EXPECT_EQ(rows[0].rawName, c.bytes);
  }
}

TEST_F(HeaderScannerTest, SkipsFolderEntriesButKeepsEmptyFiles) {
  auto rows = Scan(ZipBuilder().Stored("Configurations2/", "").Stored("current.xml", "").bytes());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, "current.xml");
  EXPECT_EQ(rows[0].uncompressedSize, 0u);
}

// Only the directory knows the empty member (its local header's signature
// is lost), and other members lie in a folder of its name: it is that folder.
TEST_F(HeaderScannerTest, AnEmptyMemberOnlyTheDirectoryKnowsIsTheFolderOthersLieIn) {
  std::string bytes = ZipBuilder()
                          .Stored("Configurations2", "")
                          .Stored("Configurations2/accelerator/current.xml", "x")
                          .EndArchive()
                          .bytes();
  bytes.replace(bytes.find("PK\x03\x04"), 4, "XX\0\0", 4);
  auto rows = Scan(bytes);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, "Configurations2\\accelerator\\current.xml");
}

// A picture's bytes may hold what reads as a directory record, naming a
// member whose data is nowhere: it is part of the picture, not a witness.
TEST_F(HeaderScannerTest, ADirectoryRecordWithinAMembersDataIsThatData) {
  const std::string inner = ZipBuilder().Stored("ghost.png", "boo").EndArchive().bytes();
  const std::string record = inner.substr(inner.find("PK\x01\x02"));
  auto rows = Scan(ZipBuilder().Stored("Pictures/p.png", "png" + record + "png").Stored("content.xml", "<c/>").EndArchive().bytes());
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.push_back(row.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Pictures\\p.png", "content.xml"}));
}

TEST_F(HeaderScannerTest, FindsAHeaderStartingInTheLastBytesOfTheMemberBefore) {
  // The first member's sizes claim three bytes more than its data holds.
  std::string first = ZipBuilder().Stored("a.txt", "abcdef").bytes();
  first[18] = first[22] = 9;
  auto rows = Scan(first + ZipBuilder().Stored("b.txt", "xyz").bytes());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].path, "b.txt");
}

TEST_F(HeaderScannerTest, AMemberStoredTwiceGivesTwoRowsInFileOrder) {
  auto rows = Scan(ZipBuilder().Stored("a.xml", "one").Stored("a.xml", "two!").bytes());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].compressedSize, 3u);
  EXPECT_EQ(rows[1].compressedSize, 4u);
}

// A claimed size is believed only where a record follows the data it
// measures out: the walk reads on from where the data really ends.
TEST_F(HeaderScannerTest, ASizeReachingPastTheEndHidesNoLaterHeader) {
  std::string bytes = ZipBuilder().Stored("a.txt", "abc").bytes();
  bytes[20] = 0x10;  // compressed size 0x100003
  auto rows = Scan(bytes + ZipBuilder().Stored("b.txt", "b").bytes());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].compressedSize, 3u);
  EXPECT_EQ(rows[1].path, "b.txt");
}

TEST_F(HeaderScannerTest, StoppingKeepsTheRowsFoundAndStillSucceeds) {
  EXPECT_TRUE(Scan(ZipBuilder().Stored("a.txt", "abc").bytes(), 0).empty());
  EXPECT_TRUE(ok_);
  EXPECT_EQ(view_.logLines.size(), 3u);
}

struct StreamedCase {
  const char* what;
  ZipBuilder::Member member;
  SizeSource source;
  bool crcKnown;
};

void PrintTo(const StreamedCase& c, std::ostream* os) { *os << c.what; }

class StreamedMemberTest : public HeaderScannerTest, public ::testing::WithParamInterface<StreamedCase> {};

TEST_P(StreamedMemberTest, TakesItsSizesFromWhereTheyCanBeFound) {
  const std::string data = "<office:document-content>" + std::string(3000, 'x') + "</office:document-content>";
  ZipBuilder::Member member = GetParam().member;
  member.data = data;
  auto rows = Scan(ZipBuilder().Add(member).Stored("next.xml", "<n/>").bytes());
  ASSERT_EQ(rows.size(), 2u) << GetParam().what;
  EXPECT_EQ(rows[0].uncompressedSize, data.size());
  EXPECT_EQ(rows[0].compressedSize, member.method == 8 ? RawDeflate(data).size() : data.size());
  EXPECT_EQ(rows[0].sizeSource, GetParam().source);
  EXPECT_EQ(rows[0].crcKnown, GetParam().crcKnown);
  if (GetParam().crcKnown) {
    EXPECT_EQ(rows[0].crc32, Crc32(data));
  }
  EXPECT_EQ(rows[1].path, "next.xml");
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, StreamedMemberTest,
    ::testing::Values(
        StreamedCase{"deflated, signed descriptor", {.name = "c.xml", .method = 8, .streamed = true}, SizeSource::Descriptor, true},
        StreamedCase{"deflated, unsigned descriptor",
                     {.name = "c.xml", .method = 8, .streamed = true, .signedDescriptor = false},
                     SizeSource::DeflateStream, true},
        StreamedCase{"deflated, no descriptor",
                     {.name = "c.xml", .method = 8, .streamed = true, .writeDescriptor = false},
                     SizeSource::DeflateStream, false},
        StreamedCase{"stored, signed descriptor", {.name = "c.xml", .method = 0, .streamed = true}, SizeSource::Descriptor, true},
        StreamedCase{"stored, unsigned descriptor",
                     {.name = "c.xml", .method = 0, .streamed = true, .signedDescriptor = false},
                     SizeSource::Descriptor, true},
        StreamedCase{"stored, no descriptor",
                     {.name = "c.xml", .method = 0, .streamed = true, .writeDescriptor = false},
                     SizeSource::NextHeader, false}));

TEST_F(HeaderScannerTest, PassesByADescriptorSignatureInsideTheData) {
  // A stored streamed member whose data holds a descriptor-like record with a
  // size that does not match its place.
  std::string data = "abc" + std::string("PK\x07\x08", 4) + LittleEndian32(1) + LittleEndian32(99) +
                     LittleEndian32(99) + "tail";
  auto rows = Scan(ZipBuilder().Add({.name = "m", .data = data, .method = 0, .streamed = true}).bytes());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].compressedSize, data.size());
  EXPECT_EQ(rows[0].crc32, Crc32(data));
}

TEST_F(HeaderScannerTest, AStoredStreamedMemberEndsAtTheNextHeaderEvenWhereADescriptorBeyondItWouldFit) {
  // The second member's data holds a signed descriptor that would fit the
  // first member exactly (size and CRC of everything up to it), but it lies
  // past the second member's header.
  const std::string first = "abc";
  const std::string headerOfSecond =
      ZipBuilder().Add({.name = "b", .data = "", .method = 0, .streamed = true, .writeDescriptor = false}).bytes();
  const std::string prefix = first + headerOfSecond + "zz";
  const std::string trap = std::string("PK\x07\x08", 4) + LittleEndian32(Crc32(prefix)) +
                           LittleEndian32(static_cast<std::uint32_t>(prefix.size())) +
                           LittleEndian32(static_cast<std::uint32_t>(prefix.size()));
  auto rows = Scan(ZipBuilder()
                       .Add({.name = "a", .data = first, .method = 0, .streamed = true, .writeDescriptor = false})
                       .Add({.name = "b", .data = "zz" + trap, .method = 0, .streamed = true})
                       .bytes());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].compressedSize, first.size());
  EXPECT_EQ(rows[0].sizeSource, SizeSource::NextHeader);
}

}  // namespace

namespace {

// A drawing with a central directory whose picture has lost its local
// header signature, behind `garbage` bytes that shift every recorded offset.
struct DirectoryCase {
  std::string garbage;
  bool directoryCrcBroken;  // the directory's CRC-32 for the picture no longer matches its data
};

class DirectoryWitnessTest : public HeaderScannerTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryWitnessTest, TakesAMemberOnlyTheDirectoryKnowsWhenItsCrcMatches) {
  const std::string picture(5000, 'p');
  std::string bytes = GetParam().garbage + ZipBuilder()
                                               .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                                               .Deflated("Pictures/p.png", picture)
                                               .Deflated("content.xml", "<c/>")
                                               .EndArchive()
                                               .bytes();
  bytes.replace(bytes.find("PK\x03\x04", GetParam().garbage.size() + 1), 4, "XX\0\0", 4);
  if (GetParam().directoryCrcBroken) bytes[bytes.rfind("PK\x01\x02", bytes.rfind("Pictures/p.png")) + 16] ^= 1;
  auto rows = Scan(bytes);
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.push_back(row.path);
  if (GetParam().directoryCrcBroken) {
    // Named by a witness, its data nowhere: listed, to be reported lost.
    EXPECT_EQ(paths, (std::vector<std::string>{"mimetype", "content.xml", "Pictures\\p.png"}));
    EXPECT_FALSE(rows.back().dataFound);
    return;
  }
  ASSERT_EQ(paths, (std::vector<std::string>{"mimetype", "content.xml", "Pictures\\p.png"}));
  const EntryRecord& found = rows[2];
  EXPECT_EQ(found.sizeSource, SizeSource::CentralDirectory);
  EXPECT_EQ(found.crc32, Crc32(picture));
  EXPECT_EQ(found.uncompressedSize, picture.size());
  EXPECT_EQ(found.dataOffset, bytes.find("Pictures/p.png") + 14);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryWitnessTest,
                         ::testing::Values(DirectoryCase{"", false}, DirectoryCase{"garbage", false},
                                           DirectoryCase{"", true}));

// A first header claiming more data than the file holds neither makes the
// walk skip the later headers nor silences the directory.
TEST_F(HeaderScannerTest, AHeaderClaimingTooMuchDataHidesNeitherHeadersNorDirectory) {
  const std::string picture(5000, 'p');
  std::string bytes = ZipBuilder()
                          .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                          .Deflated("Pictures/p.png", picture)
                          .EndArchive()
                          .bytes();
  bytes.replace(18, 8, "\xff\xff\xff\x00\xff\xff\xff\x00", 8);
  std::vector<std::string> paths;
  const auto rows = Scan(bytes);
  for (const auto& row : rows) paths.push_back(row.path);
  ASSERT_EQ(paths, (std::vector<std::string>{"mimetype", "Pictures\\p.png"}));
  EXPECT_EQ(rows[0].compressedSize, std::string("application/vnd.oasis.opendocument.graphics").size());
  for (const auto& row : rows) EXPECT_EQ(row.witnesses.back().kind, WitnessKind::DirectoryRecord) << row.path;
}

}  // namespace
