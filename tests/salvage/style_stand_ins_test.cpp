// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/style_stand_ins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "salvage/odf/style_references.h"
#include "salvage/xml/xml_elements.h"
#include "salvage/xml/xml_head.h"

using namespace tessary;

namespace {

// Feeds RebuildMissingStyles small hand-written content parts, alone or with a whole, cut or
// broken styles part, and checks the styles part that comes back. Content wraps a test's fragments
// into a full part. Elements parses a result into a flat list in document order, which Find and
// DefaultPage then search by resolved names. A false result means that nothing was rebuilt;
// otherwise stylesXml holds the new part and fixes names what was added. Several globals below are
// built from this string while the program starts, so it must stay defined above them.
const std::string kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\"";

// The one page names the master page "Default", so even with both arguments empty the part still
// refers to something that a styles part has to define.
std::string Content(const std::string& automaticStyles, const std::string& pageBody) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content" + kNamespaces +
         " office:version=\"1.2\"><office:automatic-styles>" + automaticStyles +
         "</office:automatic-styles><office:body><office:drawing>"
         "<draw:page draw:name=\"page1\" draw:master-page-name=\"Default\">" +
         pageBody + "</draw:page></office:drawing></office:body></office:document-content>";
}

// A shape far out on an A2 page, its text in styles only styles.xml held.
const std::string kWideContent =
    Content("<style:style style:name=\"gr1\" style:family=\"graphic\" style:parent-style-name=\"standard\"/>",
            "<draw:frame draw:style-name=\"gr1\" draw:text-style-name=\"P2\" svg:x=\"50cm\" svg:y=\"30cm\" "
            "svg:width=\"5cm\" svg:height=\"2cm\"><draw:text-box><text:p text:style-name=\"P1\">far out</text:p>"
            "</draw:text-box></draw:frame>");

// Names are kept resolved. The parent is only the enclosing element's name, empty for the root, so
// two parents of the same name cannot be told apart.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string parent;
};

// Every element of a part, with namespaces resolved; empty when it is not well-formed.
std::vector<Element> Elements(const std::string& xml) {
  std::vector<Element> elements;
  std::vector<std::string> open;
  XmlWalk walk;
  // The vector `open` is a stack of the names from the root down to the current element. The
  // parent is read from its top before the element pushes itself; the other way round each element
  // would be its own parent.
  walk.onStart = [&](const XmlStartTag& tag) {
    Element element{std::string(tag.name), {}, open.empty() ? "" : open.back()};
    // Names and values alternate in one array that ends with a null name, hence the step of two.
    for (const char** at = tag.attributes; *at; at += 2) element.attributes[at[0]] = at[1];
    elements.push_back(element);
    open.push_back(element.name);
  };
  walk.onEnd = [&](const XmlEndTag&) { open.pop_back(); };
  // A failed walk also drops the elements gathered up to the error, so a search never finds a hit
  // in half a part.
  if (!WalkXmlElements(xml, walk)) return {};
  return elements;
}

// These build names from the namespace URI, not the prefix, so a lookup also proves that the
// prefix in the rebuilt part is bound to the right namespace.
std::string Style(const char* local) { return XmlName("urn:oasis:names:tc:opendocument:xmlns:style:1.0", local); }
std::string Office(const char* local) { return XmlName("urn:oasis:names:tc:opendocument:xmlns:office:1.0", local); }
std::string Fo(const char* local) {
  return XmlName("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0", local);
}

// The result points into `elements`, so that list must outlive it unchanged. The first match wins.
// The count comes before `at`, which would throw for an element without a style:name.
const Element* Find(const std::vector<Element>& elements, const std::string& name, const std::string& styleName) {
  for (const auto& element : elements)
    if (element.name == name && element.attributes.count(Style("name")) && element.attributes.at(Style("name")) == styleName)
      return &element;
  return nullptr;
}

// The page layout the master page "Default" stands on, as rebuilt in `stylesXml`.
PageSize DefaultPage(const std::string& stylesXml) {
  const auto elements = Elements(stylesXml);
  // The chain is followed as a reader of the document would: master page by name, the layout name
  // it holds, the layout by that name, then its properties. The parent checks reject an element
  // that is there but in the wrong section.
  const Element* master = Find(elements, Style("master-page"), "Default");
  if (!master || master->parent != Office("master-styles")) return {};
  const Element* layout = Find(elements, Style("page-layout"), master->attributes.at(Style("page-layout-name")));
  if (!layout || layout->parent != Office("automatic-styles")) return {};
  // In document order a first child directly follows its parent, so the properties must be the
  // very next element. Comparing addresses avoids reading layout + 1, which is past the end when
  // the layout comes last. Sizes are in hundredths of a millimetre, and a length that does not
  // parse counts as 0.
  for (const auto& element : elements)
    if (element.name == Style("page-layout-properties") && &element == layout + 1)
      return {std::lround(LengthIn100thMm(element.attributes.at(Fo("page-width"))).value_or(0)),
              std::lround(LengthIn100thMm(element.attributes.at(Fo("page-height"))).value_or(0))};
  return {};
}

TEST(RebuildMissingStylesTest, ALostStylesPartGetsAPageThatShowsTheFarthestShape) {
  // The null pointer stands for a styles part that is lost altogether.
  const auto rebuild = RebuildMissingStyles(kWideContent, nullptr, {}, DocumentKind::Drawing);
  ASSERT_TRUE(rebuild);
  const PageSize page = DefaultPage(rebuild->stylesXml);
  // The shape ends at 50 + 5 = 55 cm across and 30 + 2 = 32 cm down, which is 55000 by 32000 in
  // hundredths of a millimetre. These are lower bounds, so a margin around it is allowed.
  EXPECT_GE(page.width, 55000);
  EXPECT_GE(page.height, 32000);
  // Without it LibreOffice applies no master page, also where no style is missing.
  const auto pageAlone = RebuildMissingStyles(Content("", ""), nullptr, {}, DocumentKind::Drawing);
  ASSERT_TRUE(pageAlone);
  EXPECT_NE(pageAlone->stylesXml.find("<office:styles>"), std::string::npos);
  // The page layout has to come first among the fixes. The order of the styles after it is left
  // open, so they are searched for: "standard" is missing as the parent of gr1, P1 and P2 through
  // the frame's text.
  EXPECT_EQ(rebuild->fixes.front(), "page layout " + CentimetreText(page.width) + " x " + CentimetreText(page.height));
  for (const char* style : {"style P1", "style P2", "style standard"})
    EXPECT_NE(std::find(rebuild->fixes.begin(), rebuild->fixes.end(), style), rebuild->fixes.end()) << style;
}

// Nothing but white space between any two tags of `xml`.
void ExpectNoCharacterData(const std::string& xml) {
  // Takes the stretch from each '>' to the next '<', so it relies on no attribute value holding a
  // bare '>'. Tags that touch give an empty stretch, which passes, as does a line break with
  // spaces; a tab would fail.
  for (auto close = xml.find('>'); close != std::string::npos; close = xml.find('>', close + 1)) {
    const auto open = xml.find('<', close);
    if (open == std::string::npos) break;
    EXPECT_EQ(xml.substr(close + 1, open - close - 1).find_first_not_of(" \n"), std::string::npos);
  }
}

TEST(RebuildMissingStylesTest, AStandInCarriesNoText) {
  const auto rebuild = RebuildMissingStyles(kWideContent, nullptr, {}, DocumentKind::Drawing);
  ASSERT_TRUE(rebuild);
  const std::string& xml = rebuild->stylesXml;
  // The full set of elements allowed in a drawing's rebuilt part. Any other, such as a paragraph
  // or a frame, fails the loop below by name.
  const std::set<std::string> frame = {Office("document-styles"), Office("styles"), Office("automatic-styles"),
                                       Office("master-styles"), Style("style"), Style("page-layout"),
                                       Style("page-layout-properties"), Style("master-page")};
  for (const auto& element : Elements(xml)) EXPECT_TRUE(frame.count(element.name)) << element.name;
  ExpectNoCharacterData(xml);
  for (const auto& element : Elements(xml)) {
    if (element.name == Style("style")) {
      EXPECT_EQ(element.attributes.size(), 2u);  // a name and a family
    }
  }
}

// A presentation's master page stands in as its kind's default: with the
// fields a slide's number, date and footer show from, and still no text.
TEST(RebuildMissingStylesTest, APresentationsMasterPageHoldsTheFootFields) {
  const auto rebuild = RebuildMissingStyles(kWideContent, nullptr, {}, DocumentKind::Presentation);
  ASSERT_TRUE(rebuild);
  const std::string& xml = rebuild->stylesXml;
  const auto master = xml.find("<style:master-page");
  ASSERT_NE(master, std::string::npos);
  // Cutting out the master page alone keeps a field elsewhere in the part from satisfying the
  // search. The literals searched for are empty elements, so a field with sample text inside would
  // not match.
  const std::string masterPage = xml.substr(master, xml.find("</style:master-page>", master) - master);
  for (const char* field : {"<text:page-number/>", "<presentation:date-time/>", "<presentation:footer/>"})
    EXPECT_NE(masterPage.find(field), std::string::npos) << field;
  ExpectNoCharacterData(xml);
  EXPECT_TRUE(IsWellFormedXml(xml));
  // The same content as a drawing must get no frames, which ties them to the document kind.
  const auto drawing = RebuildMissingStyles(kWideContent, nullptr, {}, DocumentKind::Drawing);
  ASSERT_TRUE(drawing);
  EXPECT_EQ(drawing->stylesXml.find("<draw:frame"), std::string::npos);
}

// The two strings are the arguments of Content, and `standIn` is the family and name that the
// rebuilt part must define for them.
struct FamilyCase {
  const char* what;
  std::string automaticStyles;
  std::string pageBody;
  StyleKey standIn;
};

class StandInFamilyTest : public ::testing::TestWithParam<FamilyCase> {};

// A reference gives a name but no family, which has to follow from the attribute and its element:
// draw:text-style-name="P7" on a shape must give a paragraph style, draw:style-name="gr7" a
// graphic one.
TEST_P(StandInFamilyTest, IsOfTheFamilyItsUserNames) {
  const FamilyCase& c = GetParam();
  const auto rebuild = RebuildMissingStyles(Content(c.automaticStyles, c.pageBody), nullptr, {}, DocumentKind::Drawing);
  ASSERT_TRUE(rebuild) << c.what;
  StyleNames names;
  CollectStyleNames(rebuild->stylesXml, names);
  EXPECT_TRUE(names.defined.count(c.standIn)) << c.what;
  EXPECT_EQ(names.defined.size(), 3u) << c.what;  // with the master page and its page layout
}

// Each row holds a single style reference. In the last it is a parent name in the automatic
// styles, with an empty page.
INSTANTIATE_TEST_SUITE_P(
    References, StandInFamilyTest,
    ::testing::Values(
        FamilyCase{"a shape's style", "", "<draw:rect draw:style-name=\"gr7\"/>", {"graphic", "gr7"}},
        FamilyCase{"a shape's text style", "", "<draw:rect draw:text-style-name=\"P7\"/>", {"paragraph", "P7"}},
        FamilyCase{"a presentation object's style", "", "<draw:frame presentation:style-name=\"pr1\"/>",
                   {"presentation", "pr1"}},
        FamilyCase{"a span's style", "", "<draw:rect><text:p><text:span text:style-name=\"T1\"/></text:p></draw:rect>",
                   {"text", "T1"}},
        FamilyCase{"a list's style", "", "<draw:rect><text:list text:style-name=\"L1\"/></draw:rect>", {"list", "L1"}},
        FamilyCase{"a cell's style", "", "<table:table-cell table:style-name=\"ce1\"/>", {"table-cell", "ce1"}},
        FamilyCase{"a parent of the content's own style",
                   "<style:style style:name=\"gr1\" style:family=\"graphic\" style:parent-style-name=\"Object\"/>", "",
                   {"graphic", "Object"}}));

// Leaves the root element open; whoever uses it adds the sections and the closing tag.
const std::string kStylesHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles" + kNamespaces + ">";
// Together with kTextStyles this defines all the styles kWideContent lacks, so a part holding both
// needs only a page.
const std::string kStandard = "<style:style style:name=\"standard\" style:family=\"graphic\"/>";
const std::string kTextStyles = "<style:style style:name=\"P1\" style:family=\"paragraph\"/>"
                                "<style:style style:name=\"P2\" style:family=\"paragraph\"/>";

// The first place where `keptThrough` occurs in `styles` ends the stretch that must stay as it is;
// the marker itself lies outside that stretch.
struct CutCase {
  const char* what;
  std::string styles;
  std::string keptThrough;  // every byte before the first insertion
};

class CutStylesTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutStylesTest, KeepsEveryByteBeforeTheInsertion) {
  const CutCase& c = GetParam();
  const auto rebuild = RebuildMissingStyles(kWideContent, &c.styles, {}, DocumentKind::Drawing);
  ASSERT_TRUE(rebuild) << c.what;
  // In the last case the marker starts at the slash of the empty automatic-styles element, which
  // has to be opened to take a page layout, so already that slash may change.
  const std::size_t kept = c.styles.find(c.keptThrough);
  ASSERT_NE(kept, std::string::npos);
  EXPECT_EQ(rebuild->stylesXml.substr(0, kept), c.styles.substr(0, kept)) << c.what;
  EXPECT_GE(DefaultPage(rebuild->stylesXml).width, 55000) << c.what;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(rebuild->fixes.front().rfind("page layout ", 0), 0u) << c.what;
  const auto elements = Elements(rebuild->stylesXml);
  // One of the cut parts has no office:styles at all, so there it has to be added.
  EXPECT_TRUE(std::any_of(elements.begin(), elements.end(), [](const Element& e) { return e.name == Office("styles"); }))
      << c.what;
}

// The cut parts are well-formed, with their open elements already closed. They lack, in turn, the
// automatic and master styles, the master styles alone, all three sections, and last only what the
// sections should hold.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutStylesTest,
    ::testing::Values(
        CutCase{"cut inside its styles, then closed",
                kStylesHead + "<office:styles>" + kStandard + kTextStyles +
                    "<style:style style:name=\"cut\" style:family=\"graphic\"><style:graphic-properties/>"
                    "</style:style></office:styles></office:document-styles>",
                "</office:styles>"},
        CutCase{"cut inside its automatic styles",
                kStylesHead + "<office:styles>" + kStandard + kTextStyles +
                    "</office:styles><office:automatic-styles><style:page-layout style:name=\"PM0\">"
                    "</style:page-layout></office:automatic-styles></office:document-styles>",
                "</office:automatic-styles>"},
        CutCase{"cut before its styles",
                kStylesHead + "<office:font-face-decls><style:font-face style:name=\"Cut\"/></office:font-face-decls>"
                "</office:document-styles>",
                "</office:document-styles>"},
        CutCase{"with its master styles empty",
                kStylesHead + "<office:styles>" + kStandard + kTextStyles +
                    "</office:styles><office:automatic-styles/><office:master-styles/></office:document-styles>",
                "/><office:master-styles/>"}));

TEST(RebuildMissingStylesTest, LeavesTheFlowingKindsToTheReadersOwnPage) {
  const std::string content =
      Content("<style:style style:name=\"P1\" style:family=\"paragraph\" style:master-page-name=\"Standard\"/>",
              "<draw:rect draw:text-style-name=\"P9\"/>");
  for (DocumentKind kind : {DocumentKind::Text, DocumentKind::Spreadsheet}) {
    const auto rebuild = RebuildMissingStyles(content, nullptr, {}, kind);
    ASSERT_TRUE(rebuild);
    // Comparing the whole list shows P9 to be the only fix. P1 is defined in the content, and
    // neither master page named there, "Standard" or "Default", may be rebuilt.
    EXPECT_EQ(rebuild->fixes, std::vector<std::string>{"style P9"});
    EXPECT_EQ(rebuild->stylesXml.find("master-page"), std::string::npos);
  }
}

TEST(RebuildMissingStylesTest, DeclaresTheNamespacesAStandInUsesWhereTheRootDoesNot) {
  // XML turns the line break inside the xmlns:fo value into a space, so that prefix is bound to
  // some other namespace here. The page size is looked up by resolved name, and is found only if
  // the rebuilt part binds the right one.
  const std::string styles =
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" xmlns:fo=\"urn:oasis:names:tc:opendocument:"
      "xmlns:xsl-fo-\ncompatible:1.0\"><office:styles>" +
      kStandard + kTextStyles + "</office:styles></office:document-styles>";
  const auto rebuild = RebuildMissingStyles(kWideContent, &styles, {}, DocumentKind::Drawing);
  ASSERT_TRUE(rebuild);
  EXPECT_GE(DefaultPage(rebuild->stylesXml).width, 55000);
}

TEST(RebuildMissingStylesTest, LeavesStylesAloneWhenNothingIsMissingOrTheyDoNotRead) {
  // Defines the three styles and a "Default" master page whose layout exists, so no reference is
  // left open.
  const std::string whole = kStylesHead + "<office:styles>" + kStandard + kTextStyles +
                            "</office:styles><office:automatic-styles><style:page-layout style:name=\"PM1\"/>"
                            "</office:automatic-styles><office:master-styles><style:master-page "
                            "style:name=\"Default\" style:page-layout-name=\"PM1\"/></office:master-styles>"
                            "</office:document-styles>";
  EXPECT_FALSE(RebuildMissingStyles(kWideContent, &whole, {}, DocumentKind::Drawing));
  // The office:styles element is still open when the root closes, which makes the part malformed.
  const std::string broken = kStylesHead + "<office:styles>" + kStandard + "</office:document-styles>";
  EXPECT_FALSE(RebuildMissingStyles(kWideContent, &broken, {}, DocumentKind::Drawing));
}

}  // namespace
