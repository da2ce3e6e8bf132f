// SPDX-License-Identifier: GPL-2.0-or-later
// Damage that disks and transfers make, undone where a CRC-32 proves it:
// real drawings sent through text-mode transfers either way, with a sector
// written twice, and with a foreign stretch put in.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>

#include "salvage/file_salvage.h"
#include "salvage/file_scan.h"
#include "salvage/transfer/stretch_search.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

struct Salvaged {
  SalvageReport report;
  std::map<std::string, std::string> members;
};

Salvaged Salvage(const std::string& bytes) {
  TempFolder folder;
  const std::string path = folder / "damaged.odg";
  WriteFileBytes(path, bytes);
  RecordingView view;
  std::atomic<int> running{1};
  const auto scanned = ScanLocalHeaders(view, path, running);
  MemorySink sink;
  Salvaged out{SalvageFile(view, sink, *scanned, &running), {}};
  out.members = sink.members();
  return out;
}

// A drawing of the corpus, or, with its extension, a document of the kinds corpus.
std::string Original(const std::string& name) {
  if (name.find('.') != std::string::npos)
    return ReadFileBytes(std::string(TESSARY_CORPUS_DIR) + "/../kinds/originals/" + name);
  return ReadFileBytes(std::string(TESSARY_CORPUS_DIR) + "/originals/" + name + ".odg");
}

std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
    bytes.replace(at, from.size(), to);
  return bytes;
}

// Where the data of the member named `name` begins.
std::size_t DataOf(const std::string& bytes, const std::string& name) {
  const std::string signature("PK\x03\x04", 4);
  for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
    if (bytes.compare(at + 30, name.size(), name) != 0) continue;
    const auto field = [&](std::size_t offset) {
      return static_cast<unsigned char>(bytes[at + offset]) | static_cast<unsigned char>(bytes[at + offset + 1]) << 8;
    };
    return at + 30 + static_cast<std::size_t>(field(26) + field(28));
  }
  ADD_FAILURE() << "no local header of " << name;
  return 0;
}

// The sector (aligned in the file) in the middle of content.xml's data.
std::size_t MiddleSector(const std::string& bytes) {
  const std::size_t data = DataOf(bytes, "content.xml");
  const std::size_t next = bytes.find(std::string("PK\x03\x04", 4), data);
  return std::max((data + next) / 2 / 512 * 512, (data + 511) / 512 * 512);
}

std::string DuplicatedSector(const std::string& bytes) {
  const std::size_t at = MiddleSector(bytes);
  return bytes.substr(0, at + 512) + bytes.substr(at, 512) + bytes.substr(at + 512);
}

// The sector in the middle of the thumbnail's data, which folders' headers
// follow in a document LibreOffice wrote.
std::string DuplicatedThumbnailSector(const std::string& bytes) {
  const std::size_t data = DataOf(bytes, "Thumbnails/thumbnail.png");
  const std::size_t next = bytes.find(std::string("PK\x03\x04", 4), data);
  const std::size_t at = std::max((data + next) / 2 / 512 * 512, (data + 511) / 512 * 512);
  return bytes.substr(0, at + 512) + bytes.substr(at, 512) + bytes.substr(at + 512);
}

std::string ForeignSector(const std::string& bytes) {
  std::string foreign;
  for (int i = 0; i < 512; ++i) foreign += static_cast<char>((i * 2654435761u) >> 13);
  const std::size_t at = MiddleSector(bytes);
  return bytes.substr(0, at) + foreign + bytes.substr(at);
}

struct TransferDamage {
  const char* what;
  const char* drawing;
  std::function<std::string(const std::string&)> damage;
  const char* fileNote;    // expected among the file's notes, when not empty
  const char* memberNote;  // expected in some member's note, when not empty
};

void PrintTo(const TransferDamage& damage, std::ostream* os) { *os << damage.what << " " << damage.drawing; }

class TransferDamageTest : public ::testing::TestWithParam<TransferDamage> {};

TEST_P(TransferDamageTest, EveryMemberComesBackWholeAndTheReportSaysHow) {
  const std::string original = Original(GetParam().drawing);
  const Salvaged expected = Salvage(original);
  const Salvaged salvaged = Salvage(GetParam().damage(original));
  EXPECT_TRUE(salvaged.members == expected.members);
  ASSERT_EQ(salvaged.report.members.size(), expected.report.members.size());
  std::string notes;
  for (const MemberReport& member : salvaged.report.members) {
    EXPECT_EQ(member.outcome, ExtractOutcome::Whole) << member.path;
    notes += member.note + "|";
  }
  const std::vector<std::string> fileNotes = salvaged.report.fileNotes;
  if (*GetParam().fileNote) EXPECT_EQ(fileNotes, std::vector<std::string>{GetParam().fileNote});
  else EXPECT_TRUE(fileNotes.empty());
  EXPECT_NE(notes.find(GetParam().memberNote), std::string::npos) << notes;
}

const auto kLfToCrLf = [](const std::string& b) { return Replaced(b, "\n", "\r\n"); };
const auto kCrLfToLf = [](const std::string& b) { return Replaced(b, "\r\n", "\n"); };
constexpr const char* kUndone = "the file had passed through a text-mode transfer; undone";

INSTANTIATE_TEST_SUITE_P(
    RealDrawings, TransferDamageTest,
    ::testing::Values(
        TransferDamage{"lf_to_crlf", "songwrite_image_en", kLfToCrLf, kUndone, ""},
        TransferDamage{"lf_to_crlf_with_pairs_before", "gen_svg_pg_dependencies", kLfToCrLf, kUndone, ""},
        // Two CRs lost from one deflated thumbnail; one from each stored picture.
        TransferDamage{"crlf_to_lf", "gen_svg_pg_dependencies", kCrLfToLf, "", "2 CR bytes put back, recovered whole"},
        TransferDamage{"crlf_to_lf_stored", "mummer_AlignmentTypes", kCrLfToLf, "", "1 CR byte put back, recovered whole"},
        TransferDamage{"crlf_to_lf_xml_part", "gen_png_debian_logo", kCrLfToLf, "", "1 CR byte put back"},
        TransferDamage{"duplicated_sector", "sqlite_fileio_diagrams", DuplicatedSector, "",
                       "a duplicated 512-byte stretch removed, recovered whole"},
        TransferDamage{"duplicated_sector_with_descriptors", "cyclonedds_BuildSchema", DuplicatedSector, "",
                       "a duplicated 512-byte stretch removed, recovered whole"},
        TransferDamage{"duplicated_sector_before_folders", "lo_diner.ots", DuplicatedThumbnailSector, "",
                       "a duplicated 512-byte stretch removed, recovered whole"},
        TransferDamage{"crlf_to_lf_many_lf_in_a_deflated_picture", "lo_Nature_Illustration.otp", kCrLfToLf, "",
                       "1 CR byte put back, recovered whole"},
        // The second copy reaches into the next member's header, which is then there twice.
        TransferDamage{"duplicated_sector_over_a_header", "oodoc_template", DuplicatedSector, "", ""},
        TransferDamage{"foreign_sector_put_in", "gen_pdf_bzip2_manual", ForeignSector, "",
                       "512 inserted bytes removed, recovered whole"}));

// A sector lost from the middle of a part's data: the next record follows
// early, and the part is decoded on past the gap.
TEST(LostStretchTest, APartThatLostASectorIsDecodedPastTheGap) {
  const std::string original = Original("gen_pdf_bzip2_manual");
  const std::size_t at = MiddleSector(original);
  const Salvaged salvaged = Salvage(original.substr(0, at) + original.substr(at + 512));
  const auto content = std::find_if(salvaged.report.members.begin(), salvaged.report.members.end(),
                                    [](const MemberReport& m) { return m.path == "content.xml"; });
  ASSERT_NE(content, salvaged.report.members.end());
  EXPECT_EQ(content->outcome, ExtractOutcome::Partial);
  ASSERT_TRUE(content->mended);
  EXPECT_TRUE(content->mended->realigned);
  EXPECT_GT(content->mended->unknownBytes, 0u);
}

// Stored text with CR LF line ends looks like a file every LF of which got
// a CR, but the reading with the CRs taken out measures no better: the
// file is read as it is.
TEST(TextTransferTest, CrLfTextThatWasNeverConvertedStaysAsItIs) {
  ZipBuilder zip;
  zip.Stored("mimetype", "application/vnd.oasis.opendocument.graphics");
  zip.Stored("content.xml", "<?xml version=\"1.0\"?>\r\n<office:document-content xmlns:office=\"urn:o\">\r\n"
                            "<office:body/>\r\n</office:document-content>\r\n");
  zip.Stored("notes.txt", "one\r\ntwo\r\nthree\r\n");
  zip.EndArchive();
  const Salvaged salvaged = Salvage(zip.bytes());
  EXPECT_TRUE(salvaged.report.fileNotes.empty());
  EXPECT_EQ(salvaged.members.at("notes.txt"), "one\r\ntwo\r\nthree\r\n");
  for (const MemberReport& member : salvaged.report.members) EXPECT_EQ(member.outcome, ExtractOutcome::Whole);
}

std::vector<std::uint8_t> Deflated(const std::string& text) {
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(text.size())) + 64);
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Stop ends the search before its first trial.
TEST(StretchSearchTest, StopEndsTheSearch) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + (i % 7 ? " " : "\n");
  std::vector<std::uint8_t> data = Deflated(text);
  const std::vector<std::uint8_t> original = data;
  data.insert(data.begin() + 1024, original.begin() + 512, original.begin() + 1024);
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  for (int flag : {1, 0}) {
    std::atomic<int> running{flag};
    DataCheck check(true, {crc}, nullptr, &running, 100);
    const std::optional<RestoredData> restored = RemoveInsertedStretch(data, 512, 0, check);
    ASSERT_EQ(restored.has_value(), flag == 1);
    if (restored) {
      EXPECT_TRUE(restored->data == original);
    }
  }
}

}  // namespace
