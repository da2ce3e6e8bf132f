// SPDX-License-Identifier: GPL-2.0-or-later
// Images laid out by hand from the corpus's drawings, among random bytes:
// each document is found where it starts, and the bytes its pieces name are
// the document's own, also when it lies in two fragments or has lost its
// central directory or its first bytes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "platform/posix_io.h"
#include "salvage/carve/document_assignment.h"
#include "salvage/carve/document_facts.h"
#include "salvage/carve/fragment_reassembly.h"
#include "salvage/carve/image_survey.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

// Builds disk images in memory, plants whole, split or damaged drawings in them, and checks what
// carving gives back. Carve writes the image to a memory file, surveys it, assigns documents from
// the survey and then reassembles the fragments of each; tests with a file system listing call
// these steps themselves, as the listing goes in at the assignment. Assembled then joins the bytes
// a document's pieces name, to be compared with the original. The flag here stays 1 throughout and
// is passed to the survey and the reassembly.
const std::atomic<int> kRunning{1};

std::string Original(const std::string& name) {
  return ReadFileBytes(std::string(TESSARY_CORPUS_DIR) + "/originals/" + name);
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // The fixed seed gives the same image on each run, so a stray signature in the noise cannot come
  // and go between runs.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// Overwrites in place. The bytes must end within the image, or the string grows; a start past its
// end throws.
void Put(std::string& image, std::size_t at, const std::string& bytes) { image.replace(at, bytes.size(), bytes); }

// Where the document's central directory starts, from its end record.
std::size_t DirectoryOffset(const std::string& file) {
  // The last match is taken, as the end record closes the file and the same four bytes might occur
  // earlier in member data. The file must have an end record, since the result is not checked
  // against npos.
  const std::size_t end = file.rfind(std::string("PK\5\6", 4));
  // The offset is little-endian at byte 16 of the end record; bytes 00 20 00 give 8192. Three of
  // its four bytes are read, enough for files below 16 MiB. The casts keep bytes from 0x80 up from
  // turning negative.
  return static_cast<unsigned char>(file[end + 16]) | static_cast<unsigned char>(file[end + 17]) << 8 |
         static_cast<unsigned char>(file[end + 18]) << 16;
}

// Holds the image's descriptor with the documents carved from it, so the memory file stays open as
// long as the result is in use.
struct Carved {
  UniqueFd fd;
  std::vector<CarvedDocument> documents;
};

Carved Carve(const std::string& image) {
  Carved carved{UniqueFd(::memfd_create("image", MFD_CLOEXEC)), {}};
  EXPECT_TRUE(WriteAll(carved.fd.get(), image.data(), image.size()));
  const ImageSurvey survey = SurveyImage(carved.fd.get(), image.size(), kRunning);
  carved.documents = AssignDocuments(survey);
  // Changes each document in place, with the cluster size the survey arrived at. The documents
  // must be assigned first, as this only works on their pieces.
  for (CarvedDocument& document : carved.documents)
    ReassembleFragments(document, carved.fd.get(), image.size(), survey.clusterSize, kRunning);
  return carved;
}

// Joins the pieces in the order they are stored and ignores their fileOffset. The result equals
// the document only if the pieces are in file order without gaps or overlaps.
std::string Assembled(const std::string& image, const CarvedDocument& document) {
  std::string bytes;
  for (const DocumentPiece& piece : document.pieces) bytes += image.substr(piece.imageOffset, piece.length);
  return bytes;
}

// The pointer leads into carved.documents, so it is good only while that Carved lives. Null means
// that no document starts there.
const CarvedDocument* StartingAt(const Carved& carved, std::uint64_t start) {
  for (const CarvedDocument& document : carved.documents)
    if (document.start == start) return &document;
  return nullptr;
}

TEST(Carve, DocumentsWholeOrInTwoFragmentsComeBackByteForByte) {
  constexpr std::size_t kCluster = 4096;
  std::string image = RandomBytes(1 << 20, 7);
  const std::string whole = Original("cyclonedds_BuildSchema.odg");
  const std::string split = Original("mummer_AlignmentTypes.odg");
  const std::string small = Original("calligra_direct_data.odg");
  // 12345 is 57 bytes past a 4096-byte cluster, so a whole document must be found without being
  // aligned.
  Put(image, 12345, whole);
  // Two clusters of foreign bytes between the two halves of the second.
  Put(image, 40 * kCluster, split.substr(0, 2 * kCluster));
  Put(image, 44 * kCluster, split.substr(2 * kCluster));
  Put(image, 120 * kCluster, small);

  const Carved carved = Carve(image);
  ASSERT_EQ(carved.documents.size(), 3u);
  for (const auto& [start, bytes] : {std::pair{std::size_t{12345}, whole}, {40 * kCluster, split}, {120 * kCluster, small}}) {
    const CarvedDocument* document = StartingAt(carved, start);
    ASSERT_NE(document, nullptr) << start;
    EXPECT_EQ(document->origin, DocumentOrigin::Directory);
    EXPECT_EQ(document->mediaType, "application/vnd.oasis.opendocument.graphics");
    EXPECT_TRUE(Assembled(image, *document) == bytes) << start;
  }
  // The break must show as two pieces: clusters 40 and 41, then from 44 on.
  EXPECT_EQ(StartingAt(carved, 40 * kCluster)->pieces.size(), 2u);
}

TEST(Carve, TwoDocumentsWhoseFragmentsInterleaveAreToldApartByTheirDirectories) {
  constexpr std::size_t kCluster = 4096;
  const std::string first = Original("mummer_AlignmentTypes.odg");
  const std::string second = Original("gen_jpeg_qt_header.odg");
  std::string image = RandomBytes(1 << 20, 23);
  // first[0, 8 KiB) second[0, 12 KiB) first[8 KiB, end) second[12 KiB, end)
  Put(image, 10 * kCluster, first.substr(0, 2 * kCluster));
  Put(image, 12 * kCluster, second.substr(0, 3 * kCluster));
  // The rest of the first document has clusters 15 to 21, at most 28 KiB; if it were longer, the
  // next line would overwrite its end.
  Put(image, 15 * kCluster, first.substr(2 * kCluster));
  Put(image, 22 * kCluster, second.substr(3 * kCluster));
  const Carved carved = Carve(image);
  ASSERT_EQ(carved.documents.size(), 2u);
  // Documents are expected in the order of their starts in the image, which the indexes here and
  // in later tests rely on.
  EXPECT_EQ(carved.documents[0].start, 10 * kCluster);
  EXPECT_EQ(carved.documents[1].start, 12 * kCluster);
  EXPECT_TRUE(Assembled(image, carved.documents[0]) == first);
  EXPECT_TRUE(Assembled(image, carved.documents[1]) == second);
}

TEST(Carve, WithoutItsDirectoryOrItsFirstBytesADocumentIsFoundByItsHeaders) {
  std::string image = RandomBytes(1 << 20, 11);
  const std::string headless = Original("gen_png_debian_logo.odg");
  const std::string noDirectory = Original("gen_jpeg_qt_header.odg");
  // The directory and end record overwritten by foreign bytes.
  Put(image, 8192, noDirectory.substr(0, DirectoryOffset(noDirectory)));
  // The first sector zeroed, the mimetype and the next headers with it, and the directory gone.
  const std::size_t headlessAt = 512 * 1024;
  // Both offsets move by 512, so the remaining bytes keep their distances from headlessAt, while
  // the sector at headlessAt holds the image's random bytes.
  Put(image, headlessAt + 512, headless.substr(512, DirectoryOffset(headless) - 512));

  const Carved carved = Carve(image);
  ASSERT_EQ(carved.documents.size(), 2u);
  const CarvedDocument& first = carved.documents[0];
  EXPECT_EQ(first.start, 8192u);
  EXPECT_EQ(first.origin, DocumentOrigin::Records);
  const std::string members = Assembled(image, first);
  // Compares only up to where the directory was. With no directory to say where the document ends,
  // the test leaves open whether the pieces run on past that point.
  EXPECT_TRUE(members.substr(0, DirectoryOffset(noDirectory)) == noDirectory.substr(0, DirectoryOffset(noDirectory)));

  const CarvedDocument& second = carved.documents[1];
  // styles.xml's header began in the lost sector: content.xml's is the first left.
  EXPECT_EQ(second.start, headlessAt + 3240);
  // The media type has nothing to come from once the mimetype member is lost.
  EXPECT_TRUE(second.mediaType.empty());
  const auto named = [&](const char* name) {
    return std::any_of(second.members.begin(), second.members.end(), [&](const PlacedMember& m) { return m.name == name; });
  };
  EXPECT_TRUE(named("content.xml"));
  EXPECT_TRUE(named("META-INF/manifest.xml"));
  EXPECT_FALSE(named("styles.xml"));
}

TEST(Carve, ARecordAcrossTheSurveysReadingStepIsFound) {
  // The survey reads in steps of a power of two up to 8 MiB; this header starts 10 bytes before a step's end.
  const std::size_t at = (8u << 20) - 10;
  std::string image(9u << 20, '\0');
  const std::string document = Original("calligra_direct_data.odg");
  Put(image, at, document);
  const Carved carved = Carve(image);
  ASSERT_EQ(carved.documents.size(), 1u);
  EXPECT_EQ(carved.documents[0].start, at);
  EXPECT_TRUE(Assembled(image, carved.documents[0]) == document);
}

TEST(Carve, TheFileSystemsBlockListPlacesALiveFileAndNamesADeletedOne) {
  std::string image = RandomBytes(1 << 20, 5);
  const std::string live = Original("oodoc_template.odg");
  const std::string deleted = Original("calligra_direct_data.odg");
  Put(image, 4096, live.substr(0, 4096));
  Put(image, 3 * 4096, live.substr(4096));
  Put(image, 40 * 4096, deleted);
  FileSystemListing listing{"fat32", {{0, 4096}}, {}};
  // Each extent is an image offset and a length, in file order, and the lengths add up to the
  // file's size. The cluster at 8192 between the two holds noise.
  listing.files.push_back({"/drawings/live.odg", false, live.size(), {{4096, 4096}, {3 * 4096, live.size() - 4096}}});
  listing.files.push_back({"/old/gone.odg", true, deleted.size(), {{40 * 4096, deleted.size()}}});

  UniqueFd fd(::memfd_create("image", MFD_CLOEXEC));
  ASSERT_TRUE(WriteAll(fd.get(), image.data(), image.size()));
  // ReassembleFragments is not called, so the live file's two pieces must come from the listing
  // alone.
  const std::vector<CarvedDocument> documents = AssignDocuments(SurveyImage(fd.get(), image.size(), kRunning), listing);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0].origin, DocumentOrigin::FileSystem);
  EXPECT_EQ(documents[0].fileSystemName, "/drawings/live.odg");
  EXPECT_TRUE(Assembled(image, documents[0]) == live);
  // A deleted file's listing gives the document its name and the deleted mark, but the origin
  // remains the directory found in the image.
  EXPECT_EQ(documents[1].origin, DocumentOrigin::Directory);
  EXPECT_EQ(documents[1].fileSystemName, "/old/gone.odg");
  EXPECT_TRUE(documents[1].deleted);
}

TEST(Carve, ADirectoryCutInTwoBelongsToTheFileTheFileSystemLists) {
  // The break at 12288 falls inside this drawing's central directory.
  const std::string drawing = Original("cyclonedds_BuildSchema.odg");
  // Guards the set-up: should the corpus file change so that its directory starts later, the cut
  // would no longer fall inside it.
  ASSERT_LT(DirectoryOffset(drawing), 12288u);
  std::string image = RandomBytes(1 << 20, 9);
  Put(image, 16 * 4096, drawing.substr(0, 12288));
  Put(image, 40 * 4096, drawing.substr(12288));
  FileSystemListing listing{"fat32", {{0, 4096}}, {}};
  listing.files.push_back({"/plan.odg", false, drawing.size(), {{16 * 4096, 12288}, {40 * 4096, drawing.size() - 12288}}});

  UniqueFd fd(::memfd_create("image", MFD_CLOEXEC));
  ASSERT_TRUE(WriteAll(fd.get(), image.data(), image.size()));
  const std::vector<CarvedDocument> documents = AssignDocuments(SurveyImage(fd.get(), image.size(), kRunning), listing);
  // Neither half of the directory may give rise to a second document.
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_TRUE(Assembled(image, documents[0]) == drawing);
}

TEST(Carve, ADirectoryCutInTwoIsJoinedAgainWithoutTheFileSystemsHelp) {
  const struct {
    const char* file;
    std::size_t cut;  // in the directory
  } cases[] = {
      {"cyclonedds_BuildSchema.odg", 12288},  // through a record's fixed fields: the survey cannot read it
      {"calligra_direct_data.odg", 4096},     // through a record's name
      {"oodoc_template.odg", 6144},           // between two records
  };
  // The second part starts at cluster 40 each time. The cut at 6144 is one and a half clusters, so
  // there the first part ends in the middle of a cluster and noise fills the rest.
  for (const auto& c : cases) {
    const std::string drawing = Original(c.file);
    ASSERT_LT(DirectoryOffset(drawing), c.cut) << c.file;
    std::string image = RandomBytes(1 << 20, 13);
    Put(image, 16 * 4096, drawing.substr(0, c.cut));
    Put(image, 40 * 4096, drawing.substr(c.cut));
    const Carved carved = Carve(image);
    ASSERT_EQ(carved.documents.size(), 1u) << c.file;
    EXPECT_EQ(carved.documents[0].start, 16 * 4096u) << c.file;
    EXPECT_TRUE(Assembled(image, carved.documents[0]) == drawing) << c.file;
  }
}

TEST(Carve, ADeletedFilesBlockListIsWeighedByTheMembersItProves) {
  // Four clusters apart, as FAT lays a file over the gaps others left: the
  // content's header lies in the second, which no header with a CRC-32 of
  // its own places, and its data runs on into the third.
  const std::string drawing = Original("cyclonedds_BuildSchema.odg");
  std::string image = RandomBytes(1 << 20, 17);
  // Each part is followed by one cluster of noise, so no two parts of the file touch.
  const std::size_t at[] = {16 * 4096, 18 * 4096, 20 * 4096, 22 * 4096};
  FileSystemFile file{"/old/plan.odg", true, drawing.size(), {}};
  // The last part may be shorter than a cluster, which is why its extent takes part.size(). Four
  // parts must cover the drawing; the comparison with the whole drawing below would fail
  // otherwise.
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string part = drawing.substr(i * 4096, 4096);
    Put(image, at[i], part);
    file.extents.push_back({at[i], part.size()});
  }
  UniqueFd fd(::memfd_create("image", MFD_CLOEXEC));
  ASSERT_TRUE(WriteAll(fd.get(), image.data(), image.size()));
  std::vector<CarvedDocument> documents =
      AssignDocuments(SurveyImage(fd.get(), image.size(), kRunning), FileSystemListing{"fat32", {{0, 4096}}, {file}});
  ASSERT_EQ(documents.size(), 1u);
  CarvedDocument& document = documents[0];
  ReassembleFragments(document, fd.get(), image.size(), 4096, kRunning);
  EXPECT_EQ(document.origin, DocumentOrigin::Directory);
  // A temporary document with nothing but its pieces set lets Assembled join the listed blocks
  // instead of the document's own pieces.
  EXPECT_TRUE(Assembled(image, {.pieces = document.fileSystemPieces}) == drawing);
  // The listed blocks prove all members and the document's own pieces fewer, so the two counts
  // tell which layout is the better one.
  EXPECT_EQ(ProvenMembers(document, document.fileSystemPieces, fd.get(), image.size()), document.members.size());
  EXPECT_LT(ProvenMembers(document, document.pieces, fd.get(), image.size()), document.members.size());
}

TEST(Carve, RemappedPiecesKeepTheRestOfTheDocumentWhereItWas) {
  const std::vector<DocumentPiece> pieces = {{0, 1000, 500}, {500, 5000, 100}};
  // File bytes 200 to 550 move to image offset 9000. The first piece keeps its first 200 bytes,
  // the new one takes 350, and the second loses its first 50: it goes on at 5000 + 50 with 50
  // bytes left.
  const std::vector<DocumentPiece> remapped = Remapped(pieces, 200, 550, 9000);
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> expected = {
      {0, 1000, 200}, {200, 9000, 350}, {550, 5050, 50}};
  ASSERT_EQ(remapped.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(std::tuple(remapped[i].fileOffset, remapped[i].imageOffset, remapped[i].length), expected[i]) << i;
}

TEST(Carve, MetaGivesTitleAndDatesAsFarAsItReads) {
  const std::string head =
      "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"><office:meta>";
  struct Case {
    std::string body;
    DocumentFacts facts;
  } cases[] = {
      {"<dc:title>Site &amp; plan</dc:title><meta:creation-date>2024-01-02T03:04:05</meta:creation-date>"
       "<dc:date>2025-06-07T08:09:10</dc:date></office:meta></office:document-meta>",
       {"Site & plan", "2024-01-02T03:04:05", "2025-06-07T08:09:10"}},
      {"<meta:creation-date>2024-01-02T03:04:05</meta:creation-date><dc:title>Cut</dc:ti", {"", "2024-01-02T03:04:05", ""}},
      {"<dc:title/><dc:date>2025</dc:date>", {"", "", "2025"}},
  };
  // The first case needs the entity decoded. In the second the title's end tag is cut, so the
  // title stays empty while the date before it is kept. The third has an empty title element and
  // no closing tags, and still gives its date.
  for (const Case& c : cases) {
    const DocumentFacts facts = FactsFromMeta(head + c.body);
    EXPECT_EQ(facts.title, c.facts.title) << c.body;
    EXPECT_EQ(facts.creationDate, c.facts.creationDate) << c.body;
    EXPECT_EQ(facts.date, c.facts.date) << c.body;
  }
}

}  // namespace
