// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/file_salvage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>

#include "salvage/file_scan.h"
#include "salvage/zip/member_path.h"
#include "salvage/member_sink.h"
#include "platform/posix_io.h"
#include "salvage/xml/xml_repair.h"
#include "tests/salvage/deflated_drawing.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

class SalvageFileTest : public ::testing::Test {
 protected:
  SalvageReport Salvage(const std::string& bytes, const std::atomic<int>* runningFlag = nullptr) {
    WriteFileBytes(damaged_, bytes);
    std::atomic<int> flag{1};
    scanned_ = ScanLocalHeaders(view_, damaged_, flag);
    view_.calls.clear();
    ::mkdir(target_.c_str(), 0700);
    return SalvageFile(view_, target_, *scanned_, runningFlag);
  }

  TempFolder folder_;
  std::string damaged_ = folder_ / "damaged.odg";
  std::string target_ = folder_ / "target";
  RecordingView view_;
  std::optional<ScannedFile> scanned_;
};

TEST_F(SalvageFileTest, WritesMembersInTheirFoldersAndFollowsWithTheProgressBar) {
  const std::string content(2000, ' ');
  auto report = Salvage(ZipBuilder()
                            .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                            .Deflated("Pictures/a/b.png", "png")
                            .Deflated("content.xml", content)
                            .bytes());
  EXPECT_EQ(FilesBelow(target_), (std::vector<std::string>{"Pictures/a/b.png", "content.xml", "mimetype"}));
  EXPECT_EQ(ReadFileBytes(target_ + "/content.xml"), content);
  EXPECT_FALSE(report.contentFromTemplate);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"range file 0..3", "progress file 0", "progress file 1",
                                                   "progress file 2", "progress file 3", "progress file 3"}));
}

// Flipped bits in content.xml's data come back byte-identical; with Stop
// pressed the part is only cut at its first break, as without mending.
TEST_F(SalvageFileTest, FlippedBitsInContentAreCorrectedUnlessStopped) {
  std::string content = "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:o\">";
  for (int i = 0; i < 400; ++i) content += "<shape n=\"" + std::to_string(i * 7919 % 1000) + "\"><p>label</p></shape>";
  content += "</office:document-content>";
  std::string archive = ZipBuilder().Deflated("content.xml", content).bytes();
  const std::size_t dataOffset = 30 + std::string("content.xml").size();
  archive[dataOffset + RawDeflate(content).size() * 2 / 5] ^= 0x08;
  for (int running : {1, 0}) {
    const std::atomic<int> flag{running};
    auto report = Salvage(archive, &flag);
    ASSERT_FALSE(report.members.empty());
    const MemberReport& member = report.members.back();
    const std::string written = ReadFileBytes(target_ + "/content.xml");
    if (running) {
      EXPECT_TRUE(written == content);
      EXPECT_EQ(member.outcome, ExtractOutcome::Whole);
      ASSERT_TRUE(member.mended);
      EXPECT_EQ(member.mended->bitsCorrected, 1u);
      EXPECT_TRUE(member.mended->whole);
    } else {
      EXPECT_FALSE(member.mended);
      EXPECT_EQ(member.outcome, ExtractOutcome::Partial);
      EXPECT_LT(written.size(), content.size());
      EXPECT_TRUE(written.substr(0, 200) == content.substr(0, 200));
    }
  }
}

// Mending that needs more than a member's own share draws on the file's
// allowance, which the next member then has less of: a file of many damaged
// parts stays quick.
TEST_F(SalvageFileTest, MendingDrawsOnOneAllowancePerFile) {
  std::string content = "<?xml version=\"1.0\"?><doc>";
  for (int i = 0; i < 400; ++i) content += "<shape n=\"" + std::to_string(i * 7919 % 1000) + "\"><p>label</p></shape>";
  content += "</doc>";
  std::string archive = ZipBuilder().Deflated("content.xml", content).bytes();
  const std::size_t dataOffset = 30 + std::string("content.xml").size();
  for (std::size_t i = 0; i < 64; ++i) archive[dataOffset + RawDeflate(content).size() / 3 + i] ^= 0x5A;
  WriteFileBytes(damaged_, archive);
  std::atomic<int> flag{1};
  ScanLocalHeaders(view_, damaged_, flag);
  const UniqueFd fd(::open(damaged_.c_str(), O_RDONLY));
  MendingAllowance allowance;
  EXPECT_FALSE(MendMember(view_.scanRows.at(0), fd.get(), true, nullptr, allowance));
  EXPECT_LT(allowance.left, MendingAllowance::kPerFile);
}

// A size no Deflate stream of that length can reach is not believed: mending
// would otherwise hold two buffers of it.
TEST_F(SalvageFileTest, AnImpossibleSizeIsNotMended) {
  std::string archive = ZipBuilder().Deflated("content.xml", std::string(3000, 'x')).bytes();
  WriteFileBytes(damaged_, archive);
  std::atomic<int> flag{1};
  ScanLocalHeaders(view_, damaged_, flag);
  EntryRecord record = view_.scanRows.at(0);
  record.uncompressedSize = 0xFFFFFFF0u;
  const UniqueFd fd(::open(damaged_.c_str(), O_RDONLY));
  MendingAllowance allowance;
  EXPECT_FALSE(MendMember(record, fd.get(), true, nullptr, allowance));
  EXPECT_EQ(allowance.left, MendingAllowance::kPerFile);
}

// The shapes written, in order.
std::vector<std::string> Shapes(const std::string& xml) {
  std::vector<std::string> shapes;
  for (std::size_t at = xml.find("<draw:rect"); at != std::string::npos; at = xml.find("<draw:rect", at + 1)) {
    const std::size_t end = xml.find("</draw:rect>", at);
    shapes.push_back(xml.substr(at, end == std::string::npos ? end : end + 12 - at));
  }
  return shapes;
}

// A wiped stretch in content.xml's data: decoding resumes past it, and whole
// shapes from after it come back in order; nothing of what was lost shows.
// Wiped to the end, nothing follows it, and the part is mended as before.
TEST_F(SalvageFileTest, ShapesPastAWipedStretchOfContentComeBackWithNothingMadeUp) {
  const std::string content = testing_support::DrawingXml(300);
  const std::size_t dataOffset = 30 + std::string("content.xml").size();
  const std::size_t compressed = RawDeflate(content).size();
  const std::vector<std::string> original = Shapes(content);
  for (bool toTheEnd : {false, true}) {
    SCOPED_TRACE(toTheEnd ? "wiped to the end" : "wiped stretch");
    std::string archive = ZipBuilder().Deflated("content.xml", content).bytes();
    const std::size_t wipeFrom = dataOffset + compressed * 2 / 5;
    std::fill_n(archive.begin() + static_cast<std::ptrdiff_t>(wipeFrom), toTheEnd ? dataOffset + compressed - wipeFrom : 50, '\0');
    const MemberReport member = Salvage(archive).members.back();
    const std::string written = ReadFileBytes(target_ + "/content.xml");
    EXPECT_EQ(member.outcome, ExtractOutcome::Partial);
    EXPECT_EQ(CloseCutXml(written), written);
    EXPECT_EQ(written.find('\0'), std::string::npos);
    const std::vector<std::string> shapes = Shapes(written);
    if (toTheEnd) {
      EXPECT_FALSE(member.mended && member.mended->realigned);
    } else {
      ASSERT_TRUE(member.mended);
      EXPECT_TRUE(member.mended->realigned);
      EXPECT_GT(member.mended->unknownBytes, 0u);
      auto next = original.begin();
      for (const std::string& shape : shapes) {  // each one of the original's, whole and in order
        next = std::find(next, original.end(), shape);
        ASSERT_NE(next, original.end()) << shape;
      }
      EXPECT_GT(next - original.begin(), static_cast<std::ptrdiff_t>(original.size() * 3 / 5));  // wiped at two fifths
      // Text whose shape did not come back is kept apart, each piece the original's own.
      const std::size_t apart = written.find("<draw:page draw:name=\"Recovered text 1\"");
      EXPECT_EQ(apart != std::string::npos, member.mended->textApart > 0);
      std::size_t pieces = 0;
      for (std::size_t at = written.find("<text:p>", apart); apart != std::string::npos && at != std::string::npos;
           at = written.find("<text:p>", at + 1), ++pieces) {
        const std::size_t end = written.find("</text:p>", at);
        EXPECT_NE(content.find(written.substr(at + 8, end - at - 8)), std::string::npos);
      }
      EXPECT_EQ(pieces, member.mended->textApart);
    }
    ::unlink((target_ + "/content.xml").c_str());
    view_.scanRows.clear();
  }
}

// A wiped stretch decodes as one symbol repeated, often into plausible copies
// of earlier text: the part is cut where the wipe begins, and what is kept
// is the original's own beginning with only end tags added.
TEST_F(SalvageFileTest, NothingDecodedFromAWipedStretchIsKept) {
  const std::string content = testing_support::DrawingXml(200);
  std::string archive = ZipBuilder().Deflated("content.xml", content).bytes();
  const std::size_t dataOffset = 30 + std::string("content.xml").size();
  const std::size_t compressed = RawDeflate(content).size();
  for (std::size_t i = compressed * 3 / 5; i < compressed; ++i) archive[dataOffset + i] = 0;
  const MemberReport member = Salvage(archive).members.back();
  EXPECT_EQ(member.outcome, ExtractOutcome::Partial);
  const std::string written = ReadFileBytes(target_ + "/content.xml");
  const auto [differs, unused] = std::mismatch(written.begin(), written.end(), content.begin(), content.end());
  const std::string added(differs, written.end());
  EXPECT_GT(differs - written.begin(), 1000);
  EXPECT_TRUE(std::regex_match(added, std::regex("(</[A-Za-z:-]+>)+"))) << added;
}

TEST_F(SalvageFileTest, TheLaterOfTwoMembersWithOnePathWins) {
  Salvage(ZipBuilder().Deflated("meta.xml", "<first/>").Deflated("meta.xml", "<second/>").bytes());
  EXPECT_EQ(ReadFileBytes(target_ + "/meta.xml"), "<second/>");
}

// Content that came back is the user's, however small; only a missing one
// is replaced by the empty page.
TEST_F(SalvageFileTest, OnlyAMissingContentPartIsReplaced) {
  const std::string small =
      "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:o\"><office:body/></office:document-content>";
  for (const std::string& content : {std::string(), small, std::string(1880, 'c')}) {
    std::string bytes = content.empty() ? "" : ZipBuilder().Deflated("content.xml", content).bytes();
    auto report = Salvage(bytes);
    const std::string written = ReadFileBytes(target_ + "/content.xml");
    EXPECT_EQ(report.contentFromTemplate, content.empty()) << content.size();
    EXPECT_EQ(written, content.empty() ? std::string(ContentTemplate()) : content) << content.size();
    ::unlink((target_ + "/content.xml").c_str());
    view_.scanRows.clear();
  }
}

TEST(ContentTemplateTest, IsAnEmptyOnePageDrawing) {
  const std::string_view xml = ContentTemplate();
  EXPECT_EQ(xml.size(), 1881u);
  EXPECT_EQ(xml.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  for (const char* part : {"office:version=\"1.1\"", "<office:scripts/>", "style:name=\"dp1\" style:family=\"drawing-page\"",
                           "<office:body><office:drawing><draw:page draw:name=\"page1\" draw:style-name=\"dp1\" "
                           "draw:master-page-name=\"Default\"/></office:drawing></office:body>",
                           "xmlns:anim=", "xmlns:ooo=", "xmlns:smil="})
    EXPECT_NE(xml.find(part), std::string_view::npos) << part;
}

TEST_F(SalvageFileTest, NoMemberNameWritesOutsideTheFileFolder) {
  ZipBuilder hostile;
  for (const char* name : {"/etc/evil.xml", "../evil.xml", "a/../../evil.xml", "..\\evil.xml", "C:\\evil.xml",
                           "\\\\server\\share\\evil.xml", "./ok.xml", "a//b.xml", "sub/\\evil.xml"})
    hostile.Stored(name, "x");
  hostile.Raw(std::string("PK\x03\x04", 4) + std::string(22, '\0') + LittleEndian16(12) + LittleEndian16(0) +
              std::string("nul\0/../x.y", 12));
  Salvage(hostile.bytes());
  EXPECT_EQ(FilesBelow(folder_.path()).size(), FilesBelow(target_).size() + 1);  // only damaged.odg besides
  // Only "/" separates: "\\" is part of a name, spelt %5C, which stays in the folder.
  EXPECT_EQ(FilesBelow(target_),
            (std::vector<std::string>{"%5C%5Cserver%5Cshare%5Cevil.xml", "..%5Cevil.xml", "C%3A%5Cevil.xml", "a/b.xml",
                                      "content.xml", "etc/evil.xml", "nul", "ok.xml",
                                      "sub/%5Cevil.xml"}));  // a name ends at its first NUL
}

TEST(MemberPathTest, SafeComponentsTable) {
  struct Case {
    std::string path;
    std::optional<std::vector<std::string>> parts;
  };
  // Only "/" separates, as in ZIP; ":" and "\\" are part of a name, so
  // that names that differ stay apart, spelt safely where another system's
  // unzip would take them for a path.
  for (const auto& c : std::vector<Case>{{"meta.xml", {{"meta.xml"}}},
                                         {"Pictures/a/b.png", {{"Pictures", "a", "b.png"}}},
                                         {"a:b.xml", {{"a%3Ab.xml"}}},
                                         {"Pictures/a:b.png", {{"Pictures", "a:b.png"}}},
                                         {"Pictures\\b.png", {{"Pictures%5Cb.png"}}},
                                         {"a\x13" "b\x7f.png", {{"a%13b%7F.png"}}},
                                         {"ab:c.xml", {{"ab%3Ac.xml"}}},
                                         {"C:/x:y.png", {{"C%3A", "x:y.png"}}},
                                         {"..\\up.png", {{"..%5Cup.png"}}},
                                         {"/abs/x", {{"abs", "x"}}},
                                         {"a/../b", std::nullopt},
                                         {"..", std::nullopt},
                                         {"//", std::nullopt},
                                         {"././", std::nullopt}})
    EXPECT_EQ(SafeMemberComponents(c.path), c.parts) << c.path;
}

TEST_F(SalvageFileTest, AFileWhereAFolderMustGoIsSilentAndTheMembersBelowAreLost) {
  SalvageReport report = Salvage(ZipBuilder().Stored("a", "file").Stored("a/b.xml", "x").Stored("c.xml", "c").bytes());
  EXPECT_TRUE(view_.messages.empty());
  ASSERT_EQ(report.members.size(), 3u);
  EXPECT_EQ(report.members[1].outcome, ExtractOutcome::Lost);
  EXPECT_EQ(report.members[2].outcome, ExtractOutcome::Whole);
  EXPECT_EQ(ReadFileBytes(target_ + "/a"), "file");
}

// A hostile archive can name any number of folders that cannot be made.
TEST_F(SalvageFileTest, FoldersThatCannotBeMadeGiveOneMessageForTheFile) {
  ZipBuilder archive;
  // 258-byte names: short enough for a rebuilt archive, but no folder may
  // have a 256-byte name.
  for (int i = 0; i < 20; ++i) archive.Stored(std::string(256, static_cast<char>('a' + i)) + "/f", "x");
  archive.Stored("kept.xml", "kept");
  Salvage(archive.bytes());
  EXPECT_EQ(view_.messages, std::vector<std::string>{"File name too long"});
  EXPECT_EQ(ReadFileBytes(target_ + "/kept.xml"), "kept");
}

// The memory sink must hold exactly what the work area gets, byte for byte,
// for drawings that stream, decode, and mend.
TEST(MemorySinkTest, HoldsTheSameMembersAsTheWorkArea) {
  for (const char* name : {"gen_jpeg_qt_header__bitflip.odg", "songwrite_image_en__trunc_mid_member.odg",
                           "oodoc_template__concat.odg"}) {
    const std::string damaged = std::string(TESSARY_CORPUS_DIR) + "/damaged/" + name;
    RecordingView view;
    std::atomic<int> flag{1};
    const auto scanned = ScanLocalHeaders(view, damaged, flag);
    ASSERT_TRUE(scanned) << name;
    TempFolder folder;
    auto onDisk = SalvageFile(view, folder.path(), *scanned);
    MemorySink memory;
    auto inMemory = SalvageFile(view, memory, *scanned);

    std::map<std::string, std::string> fromDisk;
    for (const auto& file : FilesBelow(folder.path())) fromDisk[file] = ReadFileBytes(folder / file);
    EXPECT_GT(fromDisk.size(), 3u) << name;
    EXPECT_TRUE(memory.members() == fromDisk) << name;
    ASSERT_EQ(inMemory.members.size(), onDisk.members.size()) << name;
    for (std::size_t i = 0; i < onDisk.members.size(); ++i)
      EXPECT_EQ(inMemory.members[i].outcome, onDisk.members[i].outcome) << name << " " << onDisk.members[i].path;
    EXPECT_EQ(inMemory.contentFromTemplate, onDisk.contentFromTemplate) << name;
  }
}

// Three bits flipped in each content.xml, found and corrected: among the
// changes that read on plausibly, one in a block's code tables that turns the
// part into other plausible XML, or one that misspells the root, loses to
// the change that leaves the output before the fault as it was.
TEST(MemberMendingTest, CorrectsTheFlippedBitsOfRealDrawings) {
  for (const char* name : {"calligra_direct_data__bitflip.odg", "oodoc_template__bitflip.odg",
                           "songwrite_image_en__bitflip.odg", "sqlite_fileio_diagrams__bitflip.odg"}) {
    const std::string damaged = std::string(TESSARY_CORPUS_DIR) + "/damaged/" + name;
    RecordingView view;
    std::atomic<int> flag{1};
    const auto scanned = ScanLocalHeaders(view, damaged, flag);
    ASSERT_TRUE(scanned) << name;
    MemorySink memory;
    const SalvageReport report = SalvageFile(view, memory, *scanned);
    const auto content = std::find_if(report.members.begin(), report.members.end(),
                                      [](const MemberReport& m) { return m.path == "content.xml"; });
    ASSERT_NE(content, report.members.end()) << name;
    EXPECT_EQ(content->outcome, ExtractOutcome::Whole) << name;
    ASSERT_TRUE(content->mended) << name;
    EXPECT_EQ(content->mended->bitsCorrected, 3u) << name;
  }
}

// Content long enough to stay (the template replaces a shorter one).
std::string Content(const std::string& tag) { return "<" + tag + ">" + std::string(2000, ' ') + "</" + tag + ">"; }

class ArchiveBoundaryTest : public SalvageFileTest {
 protected:
  // Two drawings, one appended after the other; the first one's meta.xml
  // fails its CRC-32.
  std::string TwoArchives() {
    std::string bytes = ZipBuilder()
                            .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                            .Deflated("content.xml", Content("first"))
                            .Stored("meta.xml", "<m>first</m>")
                            .Deflated("styles.xml", "<s>first</s>")
                            .EndArchive()
                            .bytes();
    bytes[bytes.find("<m>first</m>") + 3] = 'F';
    secondStart_ = bytes.size();
    return bytes + ZipBuilder()
                       .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                       .Deflated("content.xml", Content("second"))
                       .Stored("meta.xml", "<m>second</m>")
                       .Deflated("Pictures/only-second.png", "png")
                       .EndArchive()
                       .bytes();
  }

  std::map<std::string, std::string> SalvageIntoMemory(const std::string& bytes) {
    WriteFileBytes(damaged_, bytes);
    std::atomic<int> flag{1};
    scanned_ = ScanLocalHeaders(view_, damaged_, flag);
    MemorySink sink;
    report_ = SalvageFile(view_, sink, *scanned_);
    return sink.members();
  }

  std::size_t secondStart_ = 0;
  SalvageReport report_;
};

TEST_F(ArchiveBoundaryTest, TheFirstVerifiedCopyOfEachNameWins) {
  auto members = SalvageIntoMemory(TwoArchives());
  EXPECT_EQ(members["content.xml"], Content("first"));
  EXPECT_EQ(members["styles.xml"], "<s>first</s>");
  EXPECT_EQ(members["meta.xml"], "<m>second</m>");  // the first copy fails its CRC-32
  EXPECT_EQ(members["Pictures/only-second.png"], "png");
  EXPECT_EQ(report_.secondArchiveAt, secondStart_);
  EXPECT_FALSE(report_.secondArchiveTaken);
  const auto log = view_.LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      damaged_ + " second archive found at byte " + std::to_string(secondStart_) + "...."),
            log.end());
}

TEST_F(ArchiveBoundaryTest, TheSecondArchiveAloneWhenChosen) {
  view_.chosenArchive = 1;
  auto members = SalvageIntoMemory(TwoArchives());
  EXPECT_EQ(members["content.xml"], Content("second"));
  EXPECT_EQ(members["meta.xml"], "<m>second</m>");
  EXPECT_EQ(members.count("styles.xml"), 0u);
  EXPECT_TRUE(report_.secondArchiveTaken);
}

// Extraction through the directory's record gives the member's exact bytes,
// and never replaces a copy the walk verified.
TEST_F(ArchiveBoundaryTest, ADirectoryRecordStandsInOnlyForWhatTheWalkLost) {
  std::string picture(3000, 'q');
  std::string bytes = ZipBuilder()
                          .Deflated("Pictures/lost.png", picture)
                          .Deflated("styles.xml", "<s/>")
                          .EndArchive()
                          .bytes();
  bytes.replace(0, 4, "XX\0\0", 4);
  auto members = SalvageIntoMemory(bytes);
  EXPECT_EQ(members["Pictures/lost.png"], picture);
  EXPECT_EQ(members["styles.xml"], "<s/>");
  ASSERT_EQ(report_.members.size(), 2u);
  EXPECT_EQ(report_.members[1].path, "Pictures\\lost.png");
  EXPECT_EQ(report_.members[1].outcome, ExtractOutcome::Whole);
}

TEST_F(SalvageFileTest, LongNamesAreWrittenUpToWhatARebuiltArchiveTakes) {
  const std::string longest = std::string(255, 'n');                                   // the longest file name
  const std::string fits = std::string(100, 'a') + "/" + std::string(158, 'b');         // 259 bytes
  const std::string tooLong = std::string(100, 'c') + "/" + std::string(170, 'd');      // 271 bytes
  SalvageReport report =
      Salvage(ZipBuilder().Deflated(longest, "l").Stored(fits, "f").Deflated(tooLong, "t").bytes());
  ASSERT_EQ(report.members.size(), 3u);
  EXPECT_EQ(report.members[0].outcome, ExtractOutcome::Whole);
  EXPECT_EQ(report.members[1].outcome, ExtractOutcome::Whole);
  EXPECT_EQ(report.members[2].outcome, ExtractOutcome::Lost);
  EXPECT_EQ(ReadFileBytes(target_ + "/" + longest), "l");
  EXPECT_EQ(ReadFileBytes(target_ + "/" + fits), "f");
  EXPECT_EQ(FilesBelow(target_), (std::vector<std::string>{fits, "content.xml", longest}));
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(SalvageFileTest, AFolderThatCannotBeMadeIsReportedWithItsOwnError) {
  SalvageReport report = Salvage(ZipBuilder().Stored(std::string(256, 'x') + "/b", "x").bytes());  // 258 bytes
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], "File name too long");
  EXPECT_EQ(report.members.at(0).outcome, ExtractOutcome::Lost);
}

}  // namespace
