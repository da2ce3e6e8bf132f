// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/package_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

std::string Manifest(const std::vector<std::string>& paths) {
  // The root and Configurations2/ entries are in every manifest built here. No test creates that
  // folder, yet a manifest holding its entry still counts as exact, so a folder entry isn't
  // dropped merely because nothing lies below it.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">\n"
      " <manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.graphics\"/>\n"
      " <manifest:file-entry manifest:full-path=\"Configurations2/\" manifest:media-type=\"application/x\"/>\n";
  for (const auto& path : paths)
    xml += " <manifest:file-entry manifest:full-path=\"" + path + "\" manifest:media-type=\"text/xml\"/>\n";
  return xml + "</manifest:manifest>\n";
}

class CompletePackageTest : public ::testing::Test {
 protected:
  // Leaves a folder with a mimetype, a content part and a styles part but no manifest. Tests that
  // need one write it themselves, which is why META-INF is created here.
  void SetUp() override {
    ::mkdir((folder_ / "META-INF").c_str(), 0700);
    WriteFileBytes(folder_ / "mimetype", "application/vnd.oasis.opendocument.graphics");
    WriteFileBytes(folder_ / "content.xml", "<office:document-content office:version=\"1.2\"/>");
    WriteFileBytes(folder_ / "styles.xml", "<s/>");
  }
  TempFolder folder_;
};

// As written with line breaks, and as LibreOffice writes it, on one line.
TEST_F(CompletePackageTest, LeavesAnExactManifestAsItIs) {
  // Has no XML declaration, version or line breaks, so any attempt to normalize the text would
  // show up in the byte comparison.
  const std::string oneLine =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"x/y\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>";
  for (const std::string& manifest : {Manifest({"content.xml", "styles.xml"}), oneLine}) {
    WriteFileBytes(folder_ / "META-INF/manifest.xml", manifest);
    // Both checks are needed: an empty change list alone would also pass if the file had been
    // rewritten without being reported.
    EXPECT_TRUE(CompletePackage(folder_.path()).empty());
    EXPECT_EQ(ReadFileBytes(folder_ / "META-INF/manifest.xml"), manifest);
  }
}

TEST_F(CompletePackageTest, RewritesAManifestThatListsALostMember) {
  // SetUp writes no settings.xml, so its entry names a member that isn't in the folder.
  WriteFileBytes(folder_ / "META-INF/manifest.xml", Manifest({"content.xml", "styles.xml", "settings.xml"}));
  EXPECT_EQ(CompletePackage(folder_.path()), std::vector<std::string>{"manifest"});
  const std::string manifest = ReadFileBytes(folder_ / "META-INF/manifest.xml");
  EXPECT_EQ(manifest.find("settings.xml"), std::string::npos);
  // The surviving entry and the manifest's version must come through the rewrite.
  EXPECT_NE(manifest.find("manifest:full-path=\"styles.xml\""), std::string::npos);
  EXPECT_NE(manifest.find("manifest:version=\"1.2\""), std::string::npos);
}

// A name XML cannot hold in an attribute is left out of the manifest, which
// stays readable; the member itself stays.
TEST_F(CompletePackageTest, ListsNoNameXmlCannotHold) {
  // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
  // one. The byte 0x13 is a control character that XML 1.0 doesn't allow, even escaped.
  WriteFileBytes(folder_ / "a\x13" "b", "x");
  // These three bytes are well-formed UTF-8 for U+FFFF, which XML excludes, so a check of the
  // encoding alone would let the name through.
  WriteFileBytes(folder_ / "c\xef\xbf\xbf", "x");
  // The counterpart: a non-ASCII name that XML can hold, which must be listed.
  WriteFileBytes(folder_ / "caf\xc3\xa9.xml", "<x/>");
  // The first round has the manifest written from nothing, the second has one extended; the
  // unusable names must stay out on both paths.
  for (bool withManifest : {false, true}) {
    if (withManifest) WriteFileBytes(folder_ / "META-INF/manifest.xml", Manifest({"content.xml", "styles.xml"}));
    else ::unlink((folder_ / "META-INF/manifest.xml").c_str());
    // A change is due in the second round as well, since the given manifest doesn't list the
    // accented name.
    EXPECT_NE(CompletePackage(folder_.path()), std::vector<std::string>{});
    const std::string manifest = ReadFileBytes(folder_ / "META-INF/manifest.xml");
    EXPECT_EQ(manifest.find("a\x13"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("c\xef"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("manifest:full-path=\"caf\xc3\xa9.xml\""), std::string::npos) << manifest;
    EXPECT_EQ(ReadFileBytes(folder_ / "a\x13" "b"), "x");
  }
}

TEST_F(CompletePackageTest, WritesAMissingMimetypeAndManifest) {
  ::unlink((folder_ / "mimetype").c_str());
  // The order counts here: the mimetype is reported before the manifest.
  EXPECT_EQ(CompletePackage(folder_.path()), (std::vector<std::string>{"mimetype", "manifest"}));
  EXPECT_EQ(ReadFileBytes(folder_ / "mimetype"), kDrawingMimetype);
  const std::string manifest = ReadFileBytes(folder_ / "META-INF/manifest.xml");
  EXPECT_NE(manifest.find("manifest:full-path=\"content.xml\""), std::string::npos);
  // An OpenDocument manifest doesn't list the mimetype member, so it stays out although the file
  // now exists.
  EXPECT_EQ(manifest.find("manifest:full-path=\"mimetype\""), std::string::npos);
}

TEST_F(CompletePackageTest, StandsInABlankPictureForEveryLostOneTheDrawingUsesBesideTheFolder) {
  WriteFileBytes(folder_ / "content.xml",
                 "<c><draw:image xlink:href=\"Pictures/lost.png\"/><draw:image xlink:href=\"Pictures/v.svg\"/>"
                 "<draw:image xlink:href=\"../outside.png\"/><draw:image xlink:href=\"http://x/y.png\"/>"
                 "<draw:image xlink:href=\"Pictures/logo-\xC3\xA9.png\"/><draw:object xlink:href=\"./Object 1\"/></c>");
  ::mkdir((folder_ / "Pictures").c_str(), 0700);
  WriteFileBytes(folder_ / "Pictures/logo-\xC3\xA9.png", "a real picture");
  auto changes = CompletePackage(folder_.path());
  const std::string standIns = StandInFolder(folder_.path());
  // A PNG file begins with the byte 0x89, so the letters start at offset 1.
  EXPECT_EQ(ReadFileBytes(standIns + "/Pictures/lost.png").substr(1, 3), "PNG");
  EXPECT_NE(ReadFileBytes(standIns + "/Pictures/v.svg").find("<svg"), std::string::npos);
  // The exact list proves that none of the other references produced a file.
  EXPECT_EQ(FilesBelow(standIns), (std::vector<std::string>{"Pictures/lost.png", "Pictures/v.svg"}));
  // The document folder gains only its manifest. The blank pictures are kept apart, so what was
  // really recovered can still be told from what was filled in.
  EXPECT_EQ(FilesBelow(folder_.path()), (std::vector<std::string>{"META-INF/manifest.xml", "Pictures/logo-\xC3\xA9.png",
                                                                  "content.xml", "mimetype", "styles.xml"}));
  const std::string manifest = ReadFileBytes(folder_ / "META-INF/manifest.xml");
  for (const char* listed : {"\"Pictures/lost.png\"", "\"Pictures/v.svg\"", "\"Pictures/logo-\xC3\xA9.png\""})
    EXPECT_NE(manifest.find(listed), std::string::npos) << listed;
  std::filesystem::remove_all(standIns);
}

// Builds both the input and the expected output, so a test states just the entries that differ.
// Version 1.3 and the attribute order of the root entry have to survive the merge unchanged.
std::string ObjectManifest(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
         "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">\n"
         " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
         "manifest:media-type=\"application/vnd.oasis.opendocument.graphics\"/>\n" +
         entries + "</manifest:manifest>\n";
}

// The folder entry comes after its member and carries its own version and chart media type,
// details that would be lost if the manifest were generated from the file names.
const std::string kObjectEntries =
    " <manifest:file-entry manifest:full-path=\"Object 1/content.xml\" manifest:media-type=\"text/xml\"/>\n"
    " <manifest:file-entry manifest:full-path=\"Object 1/\" manifest:version=\"1.3\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.chart\"/>\n";

// Surviving entries keep every attribute; lost members' entries go, present
// but unlisted members come in.
TEST_F(CompletePackageTest, MergesTheManifestInsteadOfWritingItAnew) {
  ::mkdir((folder_ / "Object 1").c_str(), 0700);
  WriteFileBytes(folder_ / "Object 1/content.xml", "<chart/>");
  // The name on disk has a bare ampersand and the manifest has it escaped. Unless the two are
  // matched after unescaping, the entry would look lost and the file unlisted.
  WriteFileBytes(folder_ / "a&b.xml", "<x/>");
  // The lost entry has a child element and a separate end tag, so removing just its start tag
  // would leave broken XML behind.
  WriteFileBytes(folder_ / "META-INF/manifest.xml",
                 ObjectManifest(kObjectEntries +
                                " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
                                " <manifest:file-entry manifest:full-path=\"lost.xml\" manifest:media-type=\"text/xml\">\n"
                                "  <manifest:extra/>\n </manifest:file-entry>\n"
                                " <manifest:file-entry manifest:full-path=\"a&amp;b.xml\" manifest:media-type=\"x/y\"/>\n"));
  EXPECT_EQ(CompletePackage(folder_.path()), std::vector<std::string>{"manifest"});
  // The lost entry goes with its child and its line, the survivors keep their order and text, and
  // styles.xml is appended last. The new entry puts the media type before the path, unlike those
  // already there.
  EXPECT_EQ(ReadFileBytes(folder_ / "META-INF/manifest.xml"),
            ObjectManifest(kObjectEntries +
                           " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
                           " <manifest:file-entry manifest:full-path=\"a&amp;b.xml\" manifest:media-type=\"x/y\"/>\n"
                           " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\"/>\n"));
}

TEST_F(CompletePackageTest, AnObjectWhoseMembersAreAllLostLosesItsFolderEntry) {
  // Object 1 is never created here, so its one listed member is lost. Its folder entry has to go
  // as well, or the manifest would still declare a chart with nothing in it.
  WriteFileBytes(folder_ / "META-INF/manifest.xml",
                 ObjectManifest(kObjectEntries +
                                " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
                                " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"));
  EXPECT_EQ(CompletePackage(folder_.path()), std::vector<std::string>{"manifest"});
  EXPECT_EQ(ReadFileBytes(folder_ / "META-INF/manifest.xml"),
            ObjectManifest(" <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
                           " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"));
}

// The page layout lived in the lost end of styles.xml: it is rebuilt and
// said, unless a CRC-32 proved styles.xml the document's own.
TEST_F(CompletePackageTest, RebuildsTheLostPageLayoutOfAnUnprovenStylesPartOnly) {
  // The parts declare their namespaces so that their prefixes resolve when parsed as XML.
  const std::string ns = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                         " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                         " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"";
  // Well-formed but with no page layout or master page, while the content below asks for a master
  // page named Default.
  const std::string styles = "<office:document-styles" + ns + "><office:styles/></office:document-styles>";
  WriteFileBytes(folder_ / "content.xml", "<office:document-content" + ns +
                                               "><office:body><office:drawing><draw:page draw:master-page-name=\"Default\"/>"
                                               "</office:drawing></office:body></office:document-content>");
  // The manifest is already exact, so a page layout is the only change that can be reported.
  WriteFileBytes(folder_ / "META-INF/manifest.xml", Manifest({"content.xml", "styles.xml"}));
  for (bool proven : {true, false}) {
    // Written again in each round, so that both start from the same part whatever the previous
    // call did to it.
    WriteFileBytes(folder_ / "styles.xml", styles);
    const auto changes = CompletePackage(folder_.path(), kDrawingMimetype,
                                         proven ? std::set<std::string>{"styles.xml"} : std::set<std::string>{});
    // With no shapes, settings or thumbnail to go by, the size is that of the drawing template:
    // 21000 by 29700 hundredths of a millimetre, or 21cm by 29.7cm.
    EXPECT_EQ(changes, proven ? std::vector<std::string>{} : std::vector<std::string>{"page layout 21cm x 29.7cm"});
    // Works in both directions: a proven part must be untouched, and an unproven one must really
    // have changed.
    EXPECT_EQ(ReadFileBytes(folder_ / "styles.xml") == styles, proven);
  }
}

}  // namespace
