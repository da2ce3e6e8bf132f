// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/page_layout.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace tessary;

namespace {

// Checks how a lost page size is worked out from what remains of a document. Three sources give
// clues: the farthest edge of the shapes, the visible area saved in the settings and the aspect
// ratio of the thumbnail. ChoosePageLayout then weighs them by document kind, falling back on a
// template size. Most tests are tables of inputs and expected sizes, in hundredths of a
// millimetre, so 1cm is 1000. The last two cover reading lengths with units and writing them back
// as centimetres.
std::string Content(const std::string& pageBody) {
  return "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
         "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\">"
         "<office:body><office:drawing><draw:page draw:master-page-name=\"Default\">" +
         pageBody + "</draw:page></office:drawing></office:body></office:document-content>";
}

struct ExtentCase {
  const char* what;
  std::string pageBody;
  // Empty when the page has no shape, which differs from an extent of zero.
  std::optional<PageSize> extent;
};

class ShapeExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ShapeExtentTest, ReachesTheFarthestEdge) {
  EXPECT_EQ(ShapeExtent(Content(GetParam().pageBody)), GetParam().extent) << GetParam().what;
}

// Width and height are maximized separately. In the second case the width is 20cm + 2cm = 22000
// from one shape and the height 300mm + 72pt = 30000 + 2540 from the other. In the turned case a
// quarter turn takes the 4cm by 2cm box to 2cm right of the origin and 4cm above it, so after the
// move its edges reach 10 + 2 = 12cm and 20 + 0 = 20cm. Glue points and notes are ignored, or that
// case would give 90cm.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeExtentTest,
    ::testing::Values(
        ExtentCase{"a frame's box", "<draw:frame svg:x=\"50cm\" svg:y=\"2cm\" svg:width=\"5cm\" svg:height=\"1cm\"/>",
                   PageSize{55000, 3000}},
        ExtentCase{"the farthest of two, in other units",
                   "<draw:rect svg:x=\"10mm\" svg:y=\"300mm\" svg:width=\"1in\" svg:height=\"72pt\"/>"
                   "<draw:rect svg:x=\"20cm\" svg:y=\"1cm\" svg:width=\"2cm\" svg:height=\"1cm\"/>",
                   PageSize{22000, 32540}},
        ExtentCase{"a line's far end", "<draw:line svg:x1=\"1cm\" svg:y1=\"40cm\" svg:x2=\"30cm\" svg:y2=\"2cm\"/>",
                   PageSize{30000, 40000}},
        ExtentCase{"a turned shape moved by its transform",
                   "<draw:custom-shape svg:width=\"4cm\" svg:height=\"2cm\" "
                   "draw:transform=\"rotate (1.5707963267949) translate (10cm 20cm)\"/>",
                   PageSize{12000, 20000}},
        ExtentCase{"shapes in a group", "<draw:g><draw:rect svg:x=\"45cm\" svg:y=\"1cm\" svg:width=\"1cm\" svg:height=\"1cm\"/></draw:g>",
                   PageSize{46000, 2000}},
        ExtentCase{"glue points and notes pages left out",
                   "<draw:rect svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"1cm\" svg:height=\"1cm\">"
                   "<draw:glue-point svg:x=\"90cm\" svg:y=\"90cm\"/></draw:rect>"
                   "<presentation:notes><draw:frame svg:x=\"80cm\" svg:y=\"80cm\" svg:width=\"1cm\" svg:height=\"1cm\"/>"
                   "</presentation:notes>",
                   PageSize{2000, 2000}},
        ExtentCase{"no shape", "", std::nullopt}));

TEST(PageFromSettingsTest, TakesTheRoomBesideACentredPageOffTheVisibleArea) {
  // The arguments run top, left, width, height, so the calls below give the vertical offset first.
  auto settings = [](long top, long left, long width, long height) {
    auto item = [](const char* name, long value) {
      return "<config:config-item config:name=\"" + std::string(name) + "\" config:type=\"int\">" +
             std::to_string(value) + "</config:config-item>";
    };
    return "<office:document-settings><config:config-item-set config:name=\"ooo:view-settings\">" +
           item("VisibleAreaTop", top) + item("VisibleAreaLeft", left) + item("VisibleAreaWidth", width) +
           item("VisibleAreaHeight", height) + "</config:config-item-set></office:document-settings>";
  };
  // The page starts at 0,0, so a negative offset is the room on one side, and a centred page has
  // as much on the other. Width is 34605 - 2 * 2367 = 29871 and height 21741 - 2 * 313 = 21115.
  EXPECT_EQ(PageFromSettings(settings(-313, -2367, 34605, 21741)), (PageSize{29871, 21115}));
  EXPECT_EQ(PageFromSettings(settings(0, 0, 0, 0)), std::nullopt);  // what a converter writes
  EXPECT_EQ(PageFromSettings("<office:document-settings/>"), std::nullopt);
}

TEST(ThumbnailAspectTest, ReadsThePngHeader) {
  // The explicit length is needed because the text contains zero bytes, at which a plain C string
  // would end. The last eight bytes are the big-endian width and height: 0x100 is 256 and 0xb5 is
  // 181.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\1\0\0\0\0\xb5", 24);
  EXPECT_DOUBLE_EQ(*ThumbnailAspect(png), 256.0 / 181.0);
  // Twenty bytes end after the width, so the height can't be read.
  EXPECT_EQ(ThumbnailAspect(png.substr(0, 20)), std::nullopt);
  // Only the signature differs; length and dimensions stay valid, so the refusal must come from
  // the signature check.
  EXPECT_EQ(ThumbnailAspect("GIF89a" + png.substr(6)), std::nullopt);
}

struct EvidenceCase {
  const char* what;
  // Filled in the order settings page, shape extent, thumbnail aspect; empty braces mean that clue
  // is missing.
  PageClues clues;
  DocumentKind kind;
  PageEvidence from;
  PageSize size;
};

class ChoosePageLayoutTest : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(ChoosePageLayoutTest, TakesTheBestEvidenceAndHoldsEveryShape) {
  const EvidenceCase& c = GetParam();
  const PageLayout layout = ChoosePageLayout(c.clues, c.kind);
  EXPECT_EQ(layout.from, c.from) << c.what;
  EXPECT_EQ(layout.size, c.size) << c.what;
}

// About 1.4144, the nearest that whole pixels at 256 wide come to A4's 297 / 210, so matching has
// to allow some tolerance.
constexpr double kA4Landscape = 256.0 / 181.0;

// Shapes get a margin of 1000: an extent of 50000 needs 51000, and at the thumbnail's ratio that
// makes a height of 51000 * 181 / 256 = 36059. Sizes near a standard one snap to it, as 59000 by
// 41500 does to 59400 by 42000. The template stands while the shapes fit it. An extent of 26000 by
// 18000 doesn't fit upright A4 but fits once the thumbnail turns it, so the evidence is the
// thumbnail. Text documents ignore all three clues.
INSTANTIATE_TEST_SUITE_P(
    Evidence, ChoosePageLayoutTest,
    ::testing::Values(
        EvidenceCase{"settings first, near A4 landscape", {PageSize{29871, 21115}, PageSize{20000, 15000}, 0.5},
                     DocumentKind::Drawing, PageEvidence::Settings, {29700, 21000}},
        EvidenceCase{"settings grown to the shapes and margin", {PageSize{29871, 21115}, PageSize{50000, 10000}, {}},
                     DocumentKind::Drawing, PageEvidence::Settings, {51000, 21000}},
        EvidenceCase{"else the shapes, shaped like the thumbnail", {{}, PageSize{50000, 30000}, kA4Landscape},
                     DocumentKind::Drawing, PageEvidence::Shapes, {51000, 36059}},
        EvidenceCase{"the shapes near A2 landscape", {{}, PageSize{58000, 40500}, {}}, DocumentKind::Drawing,
                     PageEvidence::Shapes, {59400, 42000}},
        EvidenceCase{"the shapes on a 4:3 slide", {{}, PageSize{26600, 18400}, {}}, DocumentKind::Presentation,
                     PageEvidence::Shapes, {28000, 21000}},
        EvidenceCase{"shapes the template holds leave it the template's", {{}, PageSize{14000, 10000}, {}},
                     DocumentKind::Drawing, PageEvidence::Template, {21000, 29700}},
        EvidenceCase{"else the thumbnail turns the template", {{}, PageSize{26000, 18000}, kA4Landscape},
                     DocumentKind::Drawing, PageEvidence::Thumbnail, {29700, 21000}},
        EvidenceCase{"a 4:3 presentation's thumbnail", {{}, PageSize{26600, 18400}, 4.0 / 3.0},
                     DocumentKind::Presentation, PageEvidence::Thumbnail, {28000, 21000}},
        EvidenceCase{"else the drawing's template", {}, DocumentKind::Drawing, PageEvidence::Template, {21000, 29700}},
        EvidenceCase{"else the presentation's template", {}, DocumentKind::Presentation, PageEvidence::Template,
                     {28000, 15750}},
        EvidenceCase{"text flows onto the template's page", {PageSize{50000, 50000}, PageSize{60000, 60000}, 2.0},
                     DocumentKind::Text, PageEvidence::Template, {21000, 29700}}));

TEST(LengthTest, ReadsTheUnitsOfOpenDocumentWhateverTheLocale) {
  // A German locale reads "2.5" as 2 with strtod.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // If this locale isn't installed, setlocale returns null and changes nothing, so the cases still
  // run but without a decimal comma. The earlier name was copied into a string because a later
  // call may overwrite the buffer it came from.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // An inch and 72 points are the same length. A number with no unit, an unknown unit and a unit
  // with no number all give no value rather than zero.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"2.5cm", 2500}, {"10mm", 1000}, {"1in", 2540}, {"72pt", 2540}, {"-1.5cm", -1500}, {"5", std::nullopt},
      {"5em", std::nullopt}, {"cm", std::nullopt}};
  for (const auto& [length, expected] : cases) {
    const auto got = LengthIn100thMm(length);
    // Once presence agrees, a value read implies an expected one, so both can be dereferenced
    // below.
    ASSERT_EQ(got.has_value(), expected.has_value()) << length;
    if (got) {
      EXPECT_NEAR(*got, *expected, 1e-9) << length;
    }
  }
  // The locale belongs to the whole process, so it's put back for the tests that run afterwards.
  std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(CentimetreTextTest, WritesNoNeedlessDigits) {
  // Dividing by 1000 leaves at most three decimals; trailing zeros go, and so does the point when
  // nothing follows it.
  EXPECT_EQ(CentimetreText(59400), "59.4cm");
  EXPECT_EQ(CentimetreText(42000), "42cm");
  EXPECT_EQ(CentimetreText(36059), "36.059cm");
}

}  // namespace
