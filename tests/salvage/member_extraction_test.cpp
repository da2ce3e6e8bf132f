#include "salvage/member_extraction.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "salvage/zip/header_scanner.h"
#include "platform/private_folder.h"
#include "salvage/deflate/scratch_inflater.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

class ExtractMemberTest : public ::testing::Test {
 protected:
  // Writes the archive and returns its scanned records.
  std::vector<EntryRecord> Archive(const std::string& bytes) {
    WriteFileBytes(damaged_, bytes);
    RecordingView view;
    std::atomic<int> flag{1};
    ScanLocalHeaders(view, damaged_, flag);
    return view.scanRows;
  }

  TempFolder folder_;
  std::string damaged_ = folder_ / "damaged.odg";
  std::string output_ = folder_ / "out";
};

TEST_F(ExtractMemberTest, DecodesADeflatedMemberWhoseDataIsLongerThanItsContent) {
  auto records = Archive(ZipBuilder().Deflated("mimetype", "x").bytes());
  ASSERT_GT(records[0].compressedSize, records[0].uncompressedSize);
  EXPECT_EQ(ExtractMember(records[0], damaged_, output_), ExtractOutcome::Whole);
  EXPECT_EQ(ReadFileBytes(output_), "x");
}

TEST_F(ExtractMemberTest, TheMethodDecidesEvenWhenTheSizesAreEqual) {
  // Find content whose Deflate stream is exactly as long as the content.
  std::string content;
  for (int n = 1; n < 200 && content.empty(); ++n) {
    std::string candidate;
    for (int i = 0; i < n; ++i) candidate += static_cast<char>('!' + (i * 37 + n) % 90);
    if (RawDeflate(candidate).size() == candidate.size()) content = candidate;
  }
  ASSERT_FALSE(content.empty());
  auto records = Archive(ZipBuilder().Deflated("a.xml", content).Stored("b.xml", content).bytes());
  EXPECT_EQ(ExtractMember(records[0], damaged_, output_), ExtractOutcome::Whole);
  EXPECT_EQ(ReadFileBytes(output_), content);
  EXPECT_EQ(ExtractMember(records[1], damaged_, output_ + "2"), ExtractOutcome::Whole);
  EXPECT_EQ(ReadFileBytes(output_ + "2"), content);
}

TEST_F(ExtractMemberTest, AnEmptyMemberGivesAnEmptyFile) {
  auto records = Archive(ZipBuilder().Deflated("empty.xml", "").bytes());
  EXPECT_EQ(ExtractMember(records[0], damaged_, output_), ExtractOutcome::Whole);
  EXPECT_EQ(ReadFileBytes(output_), "");
}

struct BadDataCase {
  const char* what;
  std::function<void(std::string& bytes, EntryRecord& record)> damage;
};

void PrintTo(const BadDataCase& c, std::ostream* os) { *os << c.what; }

class UndecodableMemberTest : public ExtractMemberTest, public ::testing::WithParamInterface<BadDataCase> {};

TEST_P(UndecodableMemberTest, LeavesNoOutputAndKeepsAnEarlierFile) {
  std::string text(5000, 'a');
  std::uint32_t seed = 1;
  for (char& c : text) c = static_cast<char>('a' + ((seed = seed * 1103515245 + 12345) >> 16) % 26);
  std::string bytes = ZipBuilder().Deflated("a.xml", text).bytes();
  auto records = Archive(bytes);
  GetParam().damage(bytes, records[0]);
  WriteFileBytes(damaged_, bytes);
  WriteFileBytes(output_, "earlier");
  EXPECT_EQ(ExtractMember(records[0], damaged_, output_), ExtractOutcome::Lost) << GetParam().what;
  EXPECT_EQ(ReadFileBytes(output_), "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    Damage, UndecodableMemberTest,
    ::testing::Values(BadDataCase{"corrupt data", [](std::string& b, EntryRecord&) { for (int i = 60; i < 90; ++i) b.at(i) = '\xff'; }},
                      BadDataCase{"stream ends early", [](std::string&, EntryRecord& r) { r.uncompressedSize += 10; }},
                      BadDataCase{"data cut off", [](std::string& b, EntryRecord&) { b.resize(b.size() / 2); }},
                      BadDataCase{"no data at all", [](std::string&, EntryRecord& r) { r.compressedSize = 0; }}));

TEST_F(ExtractMemberTest, KeepsWhatDecodesWhenAskedTo) {
  std::string text(5000, 'a');
  std::string bytes = ZipBuilder().Deflated("a.xml", text).bytes();
  auto records = Archive(bytes);
  bytes.resize(bytes.size() - 4);
  WriteFileBytes(damaged_, bytes);
  EXPECT_EQ(ExtractMember(records[0], damaged_, output_, PartialData::Keep), ExtractOutcome::Partial);
  std::string kept = ReadFileBytes(output_);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept, text.substr(0, kept.size()));
}

TEST_F(ExtractMemberTest, DropsStoredBytesThatFailTheirCrc) {
  std::string bytes = ZipBuilder().Stored("p.png", "picture-bytes").bytes();
  auto records = Archive(bytes);
  bytes[bytes.size() - 1] ^= 1;
  WriteFileBytes(damaged_, bytes);
  EXPECT_EQ(ExtractMember(records[0], damaged_, output_), ExtractOutcome::Lost);
  EXPECT_EQ(ExtractMember(records[0], damaged_, output_, PartialData::Keep), ExtractOutcome::Partial);
}

TEST_F(ExtractMemberTest, ScratchFilesArePrivateAndGone) {
  auto records = Archive(ZipBuilder().Deflated("a.xml", "<a/>").bytes());
  ExtractMember(records[0], damaged_, output_);
  auto folder = PrivateFolder();
  ASSERT_TRUE(folder);
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  DIR* dir = ::opendir(folder->c_str());
  while (dirent* entry = ::readdir(dir)) EXPECT_NE(std::string(entry->d_name).rfind("OPC", 0), 0u) << entry->d_name;
  ::closedir(dir);
  auto scratch = CreateScratchFile();
  ASSERT_TRUE(scratch);
  ASSERT_EQ(::stat(scratch->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(scratch->path.c_str());
}

TEST(ScratchInflaterTest, ReportsItsStatuses) {
  TempFolder folder;
  ScratchInflater inflater;
  auto sink = [](const unsigned char*, std::size_t) { return true; };
  EXPECT_EQ(inflater.Open(folder / "missing"), ScratchInflater::kCannotOpen);
  EXPECT_EQ(inflater.Decode(1, 1, sink), ScratchInflater::kInvalidHandle);

  WriteFileBytes(folder / "good", RawDeflate("hello"));
  ASSERT_EQ(inflater.Open(folder / "good"), ScratchInflater::kOk);
  EXPECT_EQ(inflater.Decode(100, 99, sink), ScratchInflater::kEndedEarly);
  ASSERT_EQ(inflater.Open(folder / "good"), ScratchInflater::kOk);
  EXPECT_EQ(inflater.Decode(100, 5, sink), ScratchInflater::kOk);

  WriteFileBytes(folder / "bad", "\xff\xff\xff\xff");
  ASSERT_EQ(inflater.Open(folder / "bad"), ScratchInflater::kOk);
  EXPECT_EQ(inflater.Decode(4, 10, sink), ScratchInflater::kDecoderError);

  WriteFileBytes(folder / "empty", "");
  ASSERT_EQ(inflater.Open(folder / "empty"), ScratchInflater::kOk);
  EXPECT_EQ(inflater.Decode(10, 10, sink), ScratchInflater::kReadFailed);
}

}  // namespace
