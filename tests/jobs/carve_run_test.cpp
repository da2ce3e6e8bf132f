// SPDX-License-Identifier: GPL-2.0-or-later
// A carve writes each document found as "<offset>_<title or kind>.<ext>",
// with the document's own bytes, and reads a source only when it is an
// image file or a block device.
#include "jobs/carve_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

// Plants small OpenDocument packages in an image of random bytes, carves the image and compares
// names and contents with what was planted. Document builds the package both for planting and for
// the later comparison, so it has to give the same bytes for the same arguments. The constant run
// flag stays at 1 and is shared by the calls to CarveSource. The second test checks the error text
// for sources that cannot be carved.
const std::atomic<int> kRunning{1};

// An empty title leaves out meta.xml altogether. The title goes into the XML unescaped, so it must
// not hold characters such as < or &.
std::string Document(const std::string& mediaType, const std::string& title) {
  ZipBuilder zip;
  zip.Stored("mimetype", mediaType);
  if (!title.empty())
    zip.Deflated("meta.xml",
                 "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><office:meta><dc:title>" +
                     title + "</dc:title></office:meta></office:document-meta>");
  zip.Deflated("content.xml", "<office:document-content/>");
  return zip.EndArchive().bytes();
}

TEST(CarveRun, EachDocumentIsWrittenUnderItsOffsetAndATitleMadeSafe) {
  // The expected names show the rules: slash and colon become underscores while the space stays, a
  // missing title or one of just dots and a newline gives way to the kind, and 100 letters are cut
  // to 64.
  struct Case {
    std::size_t at;
    std::string mediaType, title, fileName;
  } cases[] = {
      {4096, "application/vnd.oasis.opendocument.graphics", "Site/plan: north", "4096_Site_plan_ north.odg"},
      {20000, "application/vnd.oasis.opendocument.spreadsheet", "", "20000_spreadsheet.ods"},
      {40960, "application/vnd.oasis.opendocument.text-template", "..\n", "40960_text.ott"},
      {65536, "application/vnd.oasis.opendocument.presentation", std::string(100, 'x'),
       "65536_" + std::string(64, 'x') + ".odp"},
  };
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string image(1 << 17, '\0');
  for (char& c : image) c = static_cast<char>(random() & 0xff);
  for (const Case& c : cases) {
    const std::string bytes = Document(c.mediaType, c.title);
    // Replacing exactly as many bytes as are inserted keeps the image size and the later offsets.
    // Each document must fit before the next offset, so the first has 20000 - 4096 = 15904 bytes
    // at most.
    image.replace(c.at, bytes.size(), bytes);
  }
  TempFolder folder;
  WriteFileBytes(folder / "disk.img", image);
  ASSERT_TRUE(std::filesystem::create_directory(folder / "out"));

  const CarveResult result = CarveSource(folder / "disk.img", folder / "out", kRunning);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.files.size(), std::size(cases));
  for (std::size_t i = 0; i < result.files.size(); ++i) {
    // Results are matched by index, so the cases must stay in order of rising offset.
    EXPECT_EQ(result.files[i].path, folder / "out" + "/" + cases[i].fileName);
    EXPECT_EQ(ReadFileBytes(result.files[i].path), Document(cases[i].mediaType, cases[i].title)) << cases[i].fileName;
  }
  // The facts keep the title as it stands in the document; the replacements apply to the file
  // name.
  EXPECT_EQ(result.files[0].facts.title, "Site/plan: north");
  EXPECT_EQ(result.files[1].kind, "spreadsheet");
}

TEST(CarveRun, AFolderOrAMissingSourceIsRefusedWithItsReason) {
  TempFolder folder;
  EXPECT_NE(CarveSource(folder.path(), folder.path(), kRunning).error.find("neither a disk image file nor a block device"),
            std::string::npos);
  EXPECT_NE(CarveSource(folder / "absent.img", folder.path(), kRunning).error.find("No such file"), std::string::npos);
}

}  // namespace
