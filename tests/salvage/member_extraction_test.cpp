// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/member_extraction.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/posix_io.h"
#include "salvage/deflate/scratch_inflater.h"
#include "salvage/file_scan.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

// Checks that a member's bytes can be recovered from a damaged archive, and that a CRC-32 match,
// not a size, says whether they are right. A test builds an archive in memory, and Archive writes
// it to the fixture's one file and scans it into records. The test may then alter the file or a
// record before Extract decodes into the shared writer, so the records can describe data that is
// no longer there. What comes back is judged on three things: whether decoding reached a clean
// end, whether the CRC matches and which bytes were written. The last test drives the inflater
// directly to pin its status codes.
class ExtractMemberTest : public ::testing::Test {
 protected:
  // Writes the archive and returns its scanned records.
  std::vector<EntryRecord> Archive(const std::string& bytes) {
    // The file stays in place after the scan, so a test can overwrite it with damaged bytes and
    // still hold the records of the intact archive.
    WriteFileBytes(damaged_, bytes);
    RecordingView view;
    std::atomic<int> flag{1};
    ScanLocalHeaders(view, damaged_, flag);
    return view.scanRows;
  }

  // Extracts `record` from the damaged file as it now stands.
  ExtractEvidence Extract(const EntryRecord& record) {
    // The file is opened anew on each call, so the bytes read are those of the latest write. The
    // writer is replaced too, or a test that extracts several times would see the outputs joined.
    UniqueFd fd(::open(damaged_.c_str(), O_RDONLY | O_CLOEXEC));
    written_ = StringWriter();
    return ExtractMember(record, fd.get(), written_);
  }

  // Must stay declared before the path below, whose initializer uses it: members are initialized
  // in declaration order.
  TempFolder folder_;
  std::string damaged_ = folder_ / "damaged.odg";
  StringWriter written_;
};

TEST_F(ExtractMemberTest, DecodesADeflatedMemberWhoseDataIsLongerThanItsContent) {
  auto records = Archive(ZipBuilder().Deflated("mimetype", "x").bytes());
  // Guards the premise: if the stream were not longer than its one byte of content, the test would
  // no longer cover this case.
  ASSERT_GT(records[0].compressedSize, records[0].uncompressedSize);
  const ExtractEvidence read = Extract(records[0]);
  EXPECT_TRUE(read.complete);
  EXPECT_TRUE(CrcWitnessed(records[0], read.crc32));
  EXPECT_EQ(written_.bytes(), "x");
}

TEST_F(ExtractMemberTest, TheMethodDecidesEvenWhenTheSizesAreEqual) {
  // Find content whose Deflate stream is exactly as long as the content.
  std::string content;
  // Stops at the first length whose stream is no longer and no shorter than the text. Stepping by
  // 37 modulo 90 repeats no character within 90 positions, which leaves Deflate little to shorten.
  for (int n = 1; n < 200 && content.empty(); ++n) {
    std::string candidate;
    for (int i = 0; i < n; ++i) candidate += static_cast<char>('!' + (i * 37 + n) % 90);
    if (RawDeflate(candidate).size() == candidate.size()) content = candidate;
  }
  ASSERT_FALSE(content.empty());
  auto records = Archive(ZipBuilder().Deflated("a.xml", content).Stored("b.xml", content).bytes());
  // Both records now hold equal sizes, so only the method field can tell the Deflate stream from
  // the plain bytes.
  for (const EntryRecord& record : records) {
    EXPECT_TRUE(CrcWitnessed(record, Extract(record).crc32)) << record.path;
    EXPECT_EQ(written_.bytes(), content);
  }
}

// The claimed size is no bound: the stream is decoded to its end, and the
// CRC-32 says whether that is the member.
TEST_F(ExtractMemberTest, DecodesToTheStreamsEndWhateverSizeIsClaimed) {
  const std::string text(5000, 'q');
  auto records = Archive(ZipBuilder().Deflated("a.xml", text).bytes());
  // The real length is 5000, so the claims cover zero, far too small, one short, one over and far
  // too large. The CRC in the record stays the true one.
  for (std::uint32_t claimed : {0u, 10u, 4999u, 5001u, 90000u}) {
    EntryRecord record = records[0];
    record.uncompressedSize = claimed;
    const ExtractEvidence read = Extract(record);
    EXPECT_TRUE(read.complete) << claimed;
    EXPECT_TRUE(CrcWitnessed(record, read.crc32)) << claimed;
    EXPECT_EQ(written_.bytes(), text) << claimed;
  }
}

struct BadDataCase {
  const char* what;
  // Runs after the scan and may change the archive bytes, the record or both.
  std::function<void(std::string& bytes, EntryRecord& record)> damage;
  bool somethingDecodes;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in its output;
// without it the struct would be printed as raw bytes.
void PrintTo(const BadDataCase& c, std::ostream* os) { *os << c.what; }

class UndecodableMemberTest : public ExtractMemberTest, public ::testing::WithParamInterface<BadDataCase> {};

TEST_P(UndecodableMemberTest, ShowsNeitherACleanEndNorAWitnessedCrc) {
  std::string text(5000, 'a');
  std::uint32_t seed = 1;
  // A fixed seed gives the same letters on every run. Varied text keeps the stream long, so
  // cutting the archive in half still leaves a good stretch that decodes. The shift by 16 takes
  // the generator's higher bits, as its low bits repeat quickly.
  for (char& c : text) c = static_cast<char>('a' + ((seed = seed * 1103515245 + 12345) >> 16) % 26);
  std::string bytes = ZipBuilder().Deflated("a.xml", text).bytes();
  // The scan has to come before the damage, so that the record still describes the whole member.
  auto records = Archive(bytes);
  GetParam().damage(bytes, records[0]);
  WriteFileBytes(damaged_, bytes);
  const ExtractEvidence read = Extract(records[0]);
  // Either sign may hold by itself; only the two together would pass the member off as whole.
  EXPECT_FALSE(read.complete && CrcWitnessed(records[0], read.crc32));
  EXPECT_EQ(read.produced > 0, GetParam().somethingDecodes);
  // Whatever was written must be a true beginning of the content. Where nothing decodes, this
  // compares two empty strings.
  EXPECT_EQ(written_.bytes(), text.substr(0, written_.bytes().size()));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, UndecodableMemberTest,
    ::testing::Values(BadDataCase{"data cut off", [](std::string& b, EntryRecord&) { b.resize(b.size() / 2); }, true},
                      BadDataCase{"no data at all", [](std::string&, EntryRecord& r) { r.compressedSize = 0; }, false},
                      BadDataCase{"encrypted", [](std::string&, EntryRecord& r) { r.encrypted = true; }, false},
                      BadDataCase{"data not found", [](std::string&, EntryRecord& r) { r.dataFound = false; }, false}));

TEST_F(ExtractMemberTest, StoredBytesThatFailTheirCrcAreNotWitnessed) {
  std::string bytes = ZipBuilder().Stored("p.png", "picture-bytes").bytes();
  auto records = Archive(bytes);
  // Relies on the archive ending with the member's data: the final 's' becomes 'r', and the size
  // stays the same.
  bytes[bytes.size() - 1] ^= 1;
  WriteFileBytes(damaged_, bytes);
  const ExtractEvidence read = Extract(records[0]);
  // Complete means only that all the data was read; it says nothing of whether the bytes are
  // right.
  EXPECT_TRUE(read.complete);
  EXPECT_FALSE(CrcWitnessed(records[0], read.crc32));
}

TEST_F(ExtractMemberTest, EitherWitnessedCrcProvesTheBytes) {
  auto records = Archive(ZipBuilder().Stored("p.png", "picture-bytes").bytes());
  EntryRecord record = records[0];
  const std::uint32_t right = record.crc32;
  // Flipping one bit guarantees a value that differs from the right one, so the first check can't
  // pass by chance.
  record.crc32 = right ^ 1;
  EXPECT_FALSE(CrcWitnessed(record, right));
  record.otherCrc = right;
  EXPECT_TRUE(CrcWitnessed(record, right));
}

TEST(ScratchInflaterTest, ReportsItsStatuses) {
  TempFolder folder;
  ScratchInflater inflater;
  auto sink = [](const unsigned char*, std::size_t) { return true; };
  // Decoding before any Open must be refused rather than read from nothing.
  EXPECT_EQ(inflater.Decode(1, 1, sink), ScratchInflater::kInvalidHandle);
  // The descriptor lives only inside this lambda, while Decode runs after it has returned, so the
  // inflater can't depend on the caller's descriptor staying open.
  auto opened = [&](const std::string& name, const std::string& bytes) {
    WriteFileBytes(folder / name, bytes);
    UniqueFd fd(::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC));
    return inflater.Open(fd.get(), 0) == ScratchInflater::kOk;
  };
  ASSERT_TRUE(opened("good", RawDeflate("hello")));
  // The stream yields 5 bytes. Asking for 99 ends early although the stream itself finished
  // properly, and asking for 5 succeeds.
  EXPECT_EQ(inflater.Decode(100, 99, sink), ScratchInflater::kEndedEarly);
  EXPECT_TRUE(inflater.streamEnded());
  ASSERT_TRUE(opened("good", RawDeflate("hello")));
  EXPECT_EQ(inflater.Decode(100, 5, sink), ScratchInflater::kOk);
  // The low three bits of the first byte are all set, which marks a final block of the reserved
  // type 3, so decoding fails at the block header.
  ASSERT_TRUE(opened("bad", "\xff\xff\xff\xff"));
  EXPECT_EQ(inflater.Decode(4, 10, sink), ScratchInflater::kDecoderError);
  // With no input at all the failure is one of reading, kept apart from data that is present but
  // malformed.
  ASSERT_TRUE(opened("empty", ""));
  EXPECT_EQ(inflater.Decode(10, 10, sink), ScratchInflater::kReadFailed);
}

}  // namespace
