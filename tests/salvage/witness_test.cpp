// SPDX-License-Identifier: GPL-2.0-or-later
// One damaged header field at a time: every member whose data is intact must
// come back byte for byte, called whole only where a CRC-32 proves it, and
// each member must appear once in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "salvage/file_salvage.h"
#include "salvage/file_scan.h"
#include "salvage/zip/member_name.h"
#include "tests/salvage/deflated_drawing.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

// Field offsets of a local header and a central-directory record.
constexpr std::size_t kLocalFlags = 6, kLocalMethod = 8, kLocalCrc = 14, kLocalCompressed = 18, kLocalSize = 22, kLocalName = 30;
// A directory record repeats the flags, method, CRC-32, sizes and name of the local header at
// other offsets, so an offset from one list fits only a position found for the same kind of
// record.
constexpr std::size_t kDirectoryCompressed = 20, kDirectorySize = 24, kDirectoryAttributes = 38, kDirectoryName = 46;

const std::string kMimetype = "application/vnd.oasis.opendocument.graphics";

// Gives the same 3000 bytes on every call, so salvaged data can be compared with a fresh call.
// After the 8-byte PNG signature, byte i is the low byte of i * 7919 / 8: i = 1 gives 989, kept as
// 221. The largest i is 2991, and its product still fits an int.
std::string Picture() {
  std::string png = "\x89PNG\r\n\x1a\n";
  for (int i = 0; png.size() < 3000; ++i) png += static_cast<char>((i * 7919) >> 3);
  return png;
}

// Drawing packs these members and the tests compare the salvaged ones with them. The manifest
// repeats the names of three members, so a name garbled in a local header still stands elsewhere
// when the archive has no directory.
std::map<std::string, std::string> Members() {
  return {{"mimetype", kMimetype},
          {"content.xml", testing_support::DrawingXml(40)},
          {"Pictures/p.png", Picture()},
          {"styles.xml", testing_support::DrawingXml(25)},
          {"META-INF/manifest.xml", "<?xml version=\"1.0\"?><manifest:manifest xmlns:manifest=\"urn:m\">"
                                    "<manifest:file-entry manifest:full-path=\"content.xml\"/>"
                                    "<manifest:file-entry manifest:full-path=\"Pictures/p.png\"/>"
                                    "<manifest:file-entry manifest:full-path=\"styles.xml\"/></manifest:manifest>"}};
}

// Without the directory the bytes stop after the last member's data, and the local headers are the
// only records of sizes and CRC-32s.
std::string Drawing(bool withDirectory) {
  const auto members = Members();
  ZipBuilder zip;
  zip.Stored("mimetype", kMimetype);
  // The order is listed here because the map would hand out META-INF/manifest.xml first, as
  // upper-case letters sort before lower-case ones.
  for (const char* name : {"content.xml", "Pictures/p.png", "styles.xml", "META-INF/manifest.xml"}) {
    // The picture is stored, so both its sizes are 3000; the cases that damage a stored member's
    // size or method depend on that.
    if (std::string(name) == "Pictures/p.png") zip.Stored(name, members.at(name));
    else zip.Deflated(name, members.at(name));
  }
  if (withDirectory) zip.EndArchive();
  return zip.bytes();
}

// Returns the offset of the first record with this signature whose name field starts with name. A
// signature that turns up by chance inside member data is passed over unless the name follows at
// nameAt. Only name.size() bytes are compared, so a longer name matches too: Pictures would also
// find Pictures/a.png.
std::size_t Find(const std::string& bytes, const std::string& signature, const std::string& name, std::size_t nameAt) {
  for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1))
    if (bytes.compare(at + nameAt, name.size(), name) == 0) return at;
  // ADD_FAILURE does not leave the function: the caller goes on with offset 0, in a test already
  // marked as failed.
  ADD_FAILURE() << "no record of " << name;
  return 0;
}

std::size_t LocalHeader(const std::string& bytes, const std::string& name) {
  return Find(bytes, std::string("PK\x03\x04", 4), name, kLocalName);
}
std::size_t DirectoryRecord(const std::string& bytes, const std::string& name) {
  return Find(bytes, std::string("PK\x01\x02", 4), name, kDirectoryName);
}

// Overwrites in place and keeps the archive's length, so the offsets of other records stay valid.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) { bytes.replace(at, 4, LittleEndian32(value)); }
// Reads from the last byte down, as ZIP fields put the lowest byte first: b8 0b 00 00 gives 0xbb8,
// or 3000. The cast keeps a byte of 0x80 or more from spreading its sign over the higher bits.
std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The two halves spell names differently: report paths use backslashes, while members is keyed
// with forward slashes.
struct Salvaged {
  SalvageReport report;
  std::map<std::string, std::string> members;
};

// Takes the bytes through both stages: they go to disk, ScanLocalHeaders reads them, and
// SalvageFile works from that scan into a sink in memory. The folder lives until the function
// returns, so it outlasts both stages.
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

// Counts by path as the report spells it: a member listed under two spellings shows as two keys,
// one listed twice under the same path as a count of 2.
std::map<std::string, int> TimesListed(const SalvageReport& report) {
  std::map<std::string, int> times;
  for (const MemberReport& member : report.members) ++times[member.path];
  return times;
}

struct FieldDamage {
  const char* what;
  bool directory;  // whether the central directory survives as a witness
  // Changes the archive in place. It finds its record by name, so that name must still be intact
  // when it looks.
  std::function<void(std::string&)> damage;
};

void PrintTo(const FieldDamage& damage, std::ostream* os) { *os << damage.what; }

class OneDamagedField : public ::testing::TestWithParam<FieldDamage> {};

TEST_P(OneDamagedField, EveryIntactMemberComesBackWholeAndIsListedOnce) {
  std::string bytes = Drawing(GetParam().directory);
  GetParam().damage(bytes);
  const Salvaged salvaged = Salvage(bytes);
  for (const auto& [name, data] : Members()) {
    auto held = salvaged.members.find(name);
    ASSERT_NE(held, salvaged.members.end()) << name << " not salvaged";
    // The comparison stands inside EXPECT_TRUE, so a failure prints the member's name and not
    // thousands of bytes.
    EXPECT_TRUE(held->second == data) << name << " not byte for byte";
  }
  std::map<std::string, int> expected;
  for (const auto& [name, data] : Members()) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    expected[path] = 1;
  }
  // Comparing whole maps catches a missing member, a second entry and also an unexpected path,
  // such as contentbxml beside content.xml.
  EXPECT_EQ(TimesListed(salvaged.report), expected);
  for (const MemberReport& member : salvaged.report.members)
    EXPECT_EQ(member.outcome, ExtractOutcome::Whole) << member.path;
  EXPECT_FALSE(salvaged.report.contentFromTemplate);
}

INSTANTIATE_TEST_SUITE_P(
    Witnesses, OneDamagedField,
    ::testing::Values(
        FieldDamage{"size_zero_directory_right", true,
                    [](std::string& b) { Put32(b, LocalHeader(b, "content.xml") + kLocalSize, 0); }},
        FieldDamage{"size_zero_no_directory", false,
                    [](std::string& b) { Put32(b, LocalHeader(b, "content.xml") + kLocalSize, 0); }},
        FieldDamage{"compressed_size_bit_up_no_directory", false,
                    [](std::string& b) {
                      // Bit 14 moves the compressed size by 16384. A deflated stream marks its own
                      // final block, so its true end can be found without this field or a
                      // directory.
                      const std::size_t at = LocalHeader(b, "content.xml") + kLocalCompressed;
                      Put32(b, at, Get32(b, at) ^ 0x4000);
                    }},
        FieldDamage{"compressed_size_bit_down_no_directory", false,
                    [](std::string& b) {
                      // Bit 8 moves the size by 256. A size that is too small would cut the stream
                      // before its final block if it were taken as a limit.
                      const std::size_t at = LocalHeader(b, "content.xml") + kLocalCompressed;
                      Put32(b, at, Get32(b, at) ^ 0x0100);
                    }},
        FieldDamage{"stored_size_bit_no_directory", false,
                    [](std::string& b) {
                      // Stored data has no end mark of its own. 3000 with bit 13 flipped becomes
                      // 11192, far past the picture's end, but the uncompressed size still says
                      // 3000 and the CRC-32 can confirm that length.
                      const std::size_t header = LocalHeader(b, "Pictures/p.png");
                      Put32(b, header + kLocalCompressed, Get32(b, header + kLocalCompressed) ^ 0x2000);
                    }},
        FieldDamage{"wrong_uncompressed_size_no_directory", false,
                    [](std::string& b) {
                      // The stream inflates to 700 bytes more than the header now announces, and
                      // those bytes belong to the member too.
                      const std::size_t at = LocalHeader(b, "content.xml") + kLocalSize;
                      Put32(b, at, Get32(b, at) - 700);
                    }},
        FieldDamage{"larger_uncompressed_size_with_directory", true,
                    [](std::string& b) {
                      const std::size_t at = LocalHeader(b, "styles.xml") + kLocalSize;
                      Put32(b, at, Get32(b, at) + 5000);
                    }},
        FieldDamage{"garbled_local_name_with_directory", true,
                    [](std::string& b) { b[LocalHeader(b, "content.xml") + kLocalName + 7] = 'b'; }},
        FieldDamage{"garbled_directory_name", true,
                    [](std::string& b) { b[DirectoryRecord(b, "styles.xml") + kDirectoryName + 2] = 'Y'; }},
        FieldDamage{"directory_sizes_wrong", true,
                    [](std::string& b) {
                      // Here the directory is the wrong witness and the local header the right
                      // one, so a directory record cannot win merely by being there.
                      Put32(b, DirectoryRecord(b, "content.xml") + kDirectoryCompressed, 12);
                      Put32(b, DirectoryRecord(b, "content.xml") + kDirectorySize, 99);
                    }},
        FieldDamage{"method_bit_no_directory", false,
                    [](std::string& b) { b[LocalHeader(b, "content.xml") + kLocalMethod] ^= 0x08; }},
        FieldDamage{"stored_method_bit_no_directory", false,
                    [](std::string& b) { b[LocalHeader(b, "Pictures/p.png") + kLocalMethod] ^= 0x08; }},
        FieldDamage{"encrypted_flag_no_directory", false,
                    [](std::string& b) { b[LocalHeader(b, "styles.xml") + kLocalFlags] |= 0x01; }},
        FieldDamage{"garbled_defined_name_no_directory", false,
                    [](std::string& b) { b[LocalHeader(b, "styles.xml") + kLocalName + 3] = 'q'; }},
        FieldDamage{"garbled_listed_name_no_directory", false,
                    [](std::string& b) { b[LocalHeader(b, "Pictures/p.png") + kLocalName + 9] = 'q'; }},
        FieldDamage{"local_crc_wrong_directory_right", true,
                    [](std::string& b) { Put32(b, LocalHeader(b, "styles.xml") + kLocalCrc, 0x12345678); }}),
    [](const ::testing::TestParamInfo<FieldDamage>& info) { return std::string(info.param.what); });

// Each pair of names differs only by a colon or by the kind of slash. If both ended as one name,
// one member would replace the other in the sink. The data are four separate slices of the
// picture, so the content tells which members survived.
TEST(MemberNames, NamesThatDifferStayApart) {
  const std::string picture = Picture();
  const std::string bytes = ZipBuilder()
                                .Stored("mimetype", kMimetype)
                                .Deflated("Pictures/a:b.png", picture.substr(0, 1000))
                                .Deflated("Pictures/ab.png", picture.substr(1000, 1000))
                                .Deflated("Pictures\\c.png", picture.substr(2000, 500))
                                .Deflated("Pictures/c.png", picture.substr(2500, 500))
                                .bytes();
  const Salvaged salvaged = Salvage(bytes);
  // In a set each count is 0 or 1, so the sum reaches 4 only if all four slices are there. The
  // final names are not checked.
  std::set<std::string> contents;
  for (const auto& [name, data] : salvaged.members) contents.insert(data);
  EXPECT_EQ(contents.count(picture.substr(0, 1000)) + contents.count(picture.substr(1000, 1000)) +
                contents.count(picture.substr(2000, 500)) + contents.count(picture.substr(2500, 500)),
            4u);
  for (const MemberReport& member : salvaged.report.members)
    EXPECT_EQ(member.outcome, ExtractOutcome::Whole) << member.path;
}

// With its only CRC-32 damaged, nothing proves a member: it comes back
// byte for byte, reported in part.
TEST(MemberKinds, DataNothingCanProveIsKeptInPart) {
  // Built without a directory, since its record would hold a second CRC-32 that could still prove
  // the picture.
  std::string bytes = Drawing(false);
  Put32(bytes, LocalHeader(bytes, "Pictures/p.png") + kLocalCrc, 0x0badf00d);
  const Salvaged salvaged = Salvage(bytes);
  EXPECT_TRUE(salvaged.members.at("Pictures/p.png") == Picture());
  // The doubt stays with one member: the others have their own CRC-32 and must still be whole.
  for (const MemberReport& member : salvaged.report.members)
    EXPECT_EQ(member.outcome, member.path == "Pictures\\p.png" ? ExtractOutcome::Partial : ExtractOutcome::Whole)
        << member.path;
}

TEST(MemberNames, TheNameOpenDocumentDefinesWinsAndTheReportSaysSo) {
  std::string bytes = Drawing(true);
  // Index 7 is the dot, so the local header now reads contentbxml while the directory still says
  // content.xml.
  bytes[LocalHeader(bytes, "content.xml") + kLocalName + 7] = 'b';
  const Salvaged salvaged = Salvage(bytes);
  EXPECT_FALSE(salvaged.members.count("contentbxml"));
  auto content = std::find_if(salvaged.report.members.begin(), salvaged.report.members.end(),
                              [](const MemberReport& m) { return m.path == "content.xml"; });
  ASSERT_NE(content, salvaged.report.members.end());
  // The rejected spelling must stay visible in the note, so the report shows that the two records
  // disagreed.
  EXPECT_NE(content->note.find("contentbxml"), std::string::npos) << content->note;
}

// Info-ZIP's Unicode Path field gives the name, where its CRC-32 matches the
// header's own name; a stale one is passed by.
TEST(MemberNames, AUnicodePathFieldNamesTheMember) {
  // Both spell the same word: c3 a9 is the accented e in UTF-8, and 82 is that letter in code page
  // 437. The byte 82 alone is not valid UTF-8.
  const std::string utf8 = "Pictures/caf\xc3\xa9.png", legacy = "Pictures/caf\x82.png";
  // Lays out the field: id, body length, then version 1, the CRC-32 of the header's name and the
  // UTF-8 name. With the 18-byte name here the body is 1 + 4 + 18 = 23 bytes.
  auto field = [&](std::uint32_t crc) {
    const std::string body = std::string(1, '\x01') + LittleEndian32(crc) + utf8;
    return LittleEndian16(0x7075) + LittleEndian16(static_cast<std::uint32_t>(body.size())) + body;
  };
  for (bool current : {true, false}) {
    ZipBuilder::Member picture{.name = legacy, .data = Picture(), .method = 8,
                               .extra = field(current ? Crc32(legacy) : Crc32(legacy) ^ 1)};
    const Salvaged salvaged = Salvage(ZipBuilder().Stored("mimetype", kMimetype).Add(picture).bytes());
    // A legacy name is written as its text: a package's names are UTF-8.
    EXPECT_EQ(salvaged.members.count(current ? utf8 : MemberNameText(legacy)), 1u) << current;
    for (const MemberReport& member : salvaged.report.members)
      EXPECT_EQ(member.outcome, ExtractOutcome::Whole) << member.path;
  }
}

// The salvage reads the very file the scan read, even when another has
// taken its name since.
TEST(MemberKinds, TheSalvageReadsTheFileTheScanRead) {
  TempFolder folder;
  const std::string path = folder / "damaged.odg";
  WriteFileBytes(path, ZipBuilder().Stored("mimetype", kMimetype).Deflated("content.xml", "<a>first</a>").bytes());
  RecordingView view;
  std::atomic<int> running{1};
  const auto scanned = ScanLocalHeaders(view, path, running);
  ASSERT_TRUE(scanned);
  WriteFileBytes(folder / "other.odg", ZipBuilder().Stored("mimetype", kMimetype).Stored("content.xml", "zz").bytes());
  // Renaming changes what the path leads to and leaves the scanned file's bytes alone, which
  // writing over damaged.odg would not. SalvageFile gets no path, only the scan result, so that
  // result has to lead to the first file.
  ASSERT_EQ(::rename((folder / "other.odg").c_str(), path.c_str()), 0);
  MemorySink sink;
  SalvageFile(view, sink, *scanned, &running);
  EXPECT_EQ(sink.members().at("content.xml"), "<a>first</a>");
}

TEST(MemberKinds, AFolderMarkedOnlyByItsAttributeIsAFolder) {
  ZipBuilder zip;
  // The folder's name has no trailing slash and its data is empty, so its local header looks like
  // that of an empty file. The directory is needed, as only its records hold the attribute.
  zip.Stored("mimetype", kMimetype).Stored("Pictures", "").Deflated("Pictures/a.png", Picture()).EndArchive();
  std::string bytes = zip.bytes();
  // Pictures is also the start of Pictures/a.png; the folder was added first, so its record is the
  // one found.
  Put32(bytes, DirectoryRecord(bytes, "Pictures") + kDirectoryAttributes, 0x10);  // the DOS folder attribute
  const Salvaged salvaged = Salvage(bytes);
  ASSERT_TRUE(salvaged.members.count("Pictures/a.png"));
  EXPECT_TRUE(salvaged.members.at("Pictures/a.png") == Picture());
  EXPECT_FALSE(salvaged.members.count("Pictures"));
  for (const MemberReport& member : salvaged.report.members) {
    EXPECT_NE(member.path, "Pictures");
    EXPECT_EQ(member.outcome, ExtractOutcome::Whole) << member.path;
  }
}

TEST(MemberKinds, ASmallContentPartWithItsRootIsTheUsersContent) {
  // The root is complete and the text is one short paragraph: neither the small size nor the
  // little text may make the part pass for a template.
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content xmlns:office=\"urn:o\" "
      "xmlns:text=\"urn:t\"><office:body><office:text><text:p>Short note</text:p></office:text></office:body>"
      "</office:document-content>";
  const Salvaged salvaged = Salvage(ZipBuilder()
                                        .Stored("mimetype", "application/vnd.oasis.opendocument.text")
                                        .Deflated("content.xml", content)
                                        .bytes());
  EXPECT_FALSE(salvaged.report.contentFromTemplate);
  EXPECT_EQ(salvaged.members.at("content.xml"), content);
}

TEST(MemberKinds, AnEncryptedMemberIsLostNotAnEmptyWholeFile) {
  // Traditional PKWARE encryption: a 12-byte header, then the ciphered stream.
  const std::string plain = "not readable without the password";
  std::string ciphered;
  for (int i = 0; i < 60; ++i) ciphered += static_cast<char>(i * 97 + 13);
  const std::string name = "content.xml";
  // Flag bit 0 is set and the data really is unreadable, unlike in the damaged-flag case above.
  // The sizes say 60 bytes of data, 12 of them encryption header, and 33 of plain text, whose
  // CRC-32 the header carries. LittleEndian32(0) fills the time and date fields together.
  const std::string header = std::string("PK\x03\x04", 4) + LittleEndian16(20) + LittleEndian16(0x0001) +
                             LittleEndian16(8) + LittleEndian32(0) + LittleEndian32(Crc32(plain)) +
                             LittleEndian32(static_cast<std::uint32_t>(ciphered.size())) +
                             LittleEndian32(static_cast<std::uint32_t>(plain.size())) +
                             LittleEndian16(static_cast<std::uint32_t>(name.size())) + LittleEndian16(0) + name;
  const Salvaged salvaged = Salvage(
      ZipBuilder().Stored("mimetype", kMimetype).Raw(header + ciphered).Deflated("styles.xml", "<a/>").bytes());
  std::map<std::string, ExtractOutcome> outcomes;
  for (const MemberReport& member : salvaged.report.members) outcomes[member.path] = member.outcome;
  EXPECT_EQ(outcomes["content.xml"], ExtractOutcome::Lost);
  // Indexing outcomes makes an entry for an absent path, so this count is what shows that the lost
  // member is listed.
  EXPECT_EQ(TimesListed(salvaged.report)["content.xml"], 1);
  EXPECT_EQ(outcomes["styles.xml"], ExtractOutcome::Whole);
}

TEST(MemberKinds, ADescriptorMemberWithSizesInItsHeaderIsListedOnce) {
  const std::string content = testing_support::DrawingXml(12);
  // Flag bit 3 announces a data descriptor after the data. Header, descriptor and directory record
  // all describe the same member and must lead to a single entry.
  ZipBuilder::Member described{.name = "content.xml", .data = content, .method = 8, .flags = 0x0008};
  std::string bytes = ZipBuilder().Stored("mimetype", kMimetype).Add(described).EndArchive().bytes();
  const Salvaged salvaged = Salvage(bytes);
  EXPECT_EQ(TimesListed(salvaged.report)["content.xml"], 1);
  EXPECT_EQ(salvaged.members.at("content.xml"), content);
  for (const MemberReport& member : salvaged.report.members)
    EXPECT_EQ(member.outcome, ExtractOutcome::Whole) << member.path;
}

}  // namespace
