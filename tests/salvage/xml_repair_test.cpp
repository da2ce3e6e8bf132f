// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_repair.h"

#include <gtest/gtest.h>

#include "salvage/xml/xml_head.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

// Checks how damaged or cut-off XML is mended and recognised. A CutCase pairs an input with the
// text CloseCutXml must return, or with nullopt where nothing can be kept, and the parameterised
// suite runs the one against the other. The later tests look at the steps around that: where
// ReadXmlHead stops, what MendXmlPart does to a string in place, which paths count as XML parts,
// and whether a part has the root its path calls for.
struct CutCase {
  std::string xml;
  std::optional<std::string> mended;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CutCase.
// Without it the parameter would be printed as a dump of the object's raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.xml.size() << " bytes"; }

class CloseCutXmlTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CloseCutXmlTest, KeepsTheWellFormedBeginningAndClosesIt) {
  EXPECT_EQ(CloseCutXml(GetParam().xml), GetParam().mended) << GetParam().xml;
}

const std::string kHead = "<?xml version=\"1.0\"?>\n<d:doc xmlns:d=\"u\">";

// Text is kept only when sound up to the next tag: "tw" at the cut is dropped while its open <d:p>
// stays and is closed, and "a & b" goes whole, even the sound "a ". Before the wrong end tag
// </d:x> the text is complete, so it stays. A tag with a repeated attribute is dropped entirely.
// After the root's end a line break survives but garbage does not. With no complete root tag the
// result is nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CloseCutXmlTest,
    ::testing::Values(
        CutCase{kHead + "<d:p a=\"1\">one</d:p><d:p>tw", kHead + "<d:p a=\"1\">one</d:p><d:p></d:p></d:doc>"},
        CutCase{kHead + "<d:p a=\"1\">one</d:p><d:sha", kHead + "<d:p a=\"1\">one</d:p></d:doc>"},
        CutCase{kHead + "<d:p a=\"1", kHead + "</d:doc>"},
        CutCase{kHead + "<d:p><d:q/></d:p>\xff\xfe<d:r/>", kHead + "<d:p><d:q/></d:p></d:doc>"},
        CutCase{kHead + "<d:p>a &amp; b</d:x>", kHead + "<d:p>a &amp; b</d:p></d:doc>"},
        CutCase{kHead + "<d:p>a & b</d:p>", kHead + "<d:p></d:p></d:doc>"},
        CutCase{kHead + "<d:p>caf\xc3", kHead + "<d:p></d:p></d:doc>"},
        CutCase{kHead + "<!-- note --><d:p/></d:doc>", kHead + "<!-- note --><d:p/></d:doc>"},
        CutCase{kHead + "</d:doc>trailing garbage", kHead + "</d:doc>"},
        CutCase{kHead + "<d:p>x</d:p><d:p a=\"1\" a=\"2\"/>", kHead + "<d:p>x</d:p></d:doc>"},
        CutCase{kHead + "<d:p>x &bogus; y</d:p>", kHead + "<d:p></d:p></d:doc>"},
        CutCase{kHead + "<d:p><![CDATA[a<b]]></d:p><d:q><![CDATA[cut", kHead + "<d:p><![CDATA[a<b]]></d:p><d:q></d:q></d:doc>"},
        CutCase{kHead + "</d:doc>\n", kHead + "</d:doc>\n"},
        CutCase{"<?xml version=\"1.0\"?>\n<d:do", std::nullopt},
        CutCase{"", std::nullopt}));

TEST(XmlHeadTest, TellsWhereTheParserFailedAndWhetherTheWholeIsOneDocument) {
  const std::string xml = "<a><b>text</b><c x='1' x='2'/></a>";
  XmlHead head = ReadXmlHead(xml);
  // The two positions differ: the part worth keeping ends before the broken tag, at 14, while the
  // parser fails inside it, at the second x, at 23.
  EXPECT_EQ(head.end, xml.find("<c"));
  EXPECT_EQ(head.failedAt, xml.find("x='2'"));
  // <b> is already closed and <c> never became a complete tag, so only "a" still needs an end tag.
  EXPECT_EQ(head.open, std::vector<std::string>{"a"});
  EXPECT_FALSE(head.wellFormed);
  EXPECT_TRUE(IsWellFormedXml("<?xml version=\"1.0\"?>\n<a><b/></a>\n"));
  EXPECT_FALSE(IsWellFormedXml("<a><b/>"));
  EXPECT_FALSE(IsWellFormedXml("<a/><b/>"));
}

TEST(MendXmlPartTest, MendsInMemoryOrLeavesThePartAsItWas) {
  std::string whole = "<a><b/></a>", cut = "<a><b/><c>", hopeless = "\x01\x02garbage";
  EXPECT_TRUE(MendXmlPart(whole));
  EXPECT_EQ(whole, "<a><b/></a>");
  EXPECT_TRUE(MendXmlPart(cut));
  EXPECT_EQ(cut, "<a><b/><c></c></a>");
  // False promises an untouched string, so a caller can still use the original bytes.
  EXPECT_FALSE(MendXmlPart(hopeless));
  EXPECT_EQ(hopeless, "\x01\x02garbage");
}

TEST(RepairXmlPartTest, KnowsWhichPartsAreXml) {
  // Folders are separated by backslashes here, and the ".svg" ending matches in either case.
  for (const char* part : {"content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF\\manifest.xml",
                           "Pictures\\a.svg", "Pictures\\B.SVG"})
    EXPECT_TRUE(IsRepairableXmlPart(part)) << part;
  // "content.xml" counts only at the top level, and ".svg" needs a name before it.
  for (const char* other : {"Pictures\\content.xml", "mimetype", "Thumbnails\\thumbnail.png", ".svg", "Pictures\\a.svgz"})
    EXPECT_FALSE(IsRepairableXmlPart(other)) << other;
}

}  // namespace

TEST(HasItsOwnRootTest, ThePartsRootAndItsNamespacesMustBeRight) {
  const std::string office = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"";
  struct Case {
    std::string path;
    std::string xml;
    bool owns;
  };
  // The prefix is free as long as it is bound to the right namespace, so "d:document-content"
  // passes. The manifest's root is accepted even with "urn:x".
  const Case cases[] = {
      {"content.xml", "<?xml version=\"1.0\"?><!-- c --><office:document-content " + office + "/>", true},
      {"content.xml", "<d:document-content xmlns:d=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>", true},
      {"styles.xml", "<office:document-styles " + office + "></office:document-styles>", true},
      {"content.xml", "<office:document-styles " + office + "/>", false},  // another part's root
      {"content.xml", "<office>document-content " + office + "</office>", false},  // a flipped colon
      {"content.xml", "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:d.0\"/>",
       false},
      {"META-INF\\manifest.xml", "<manifest:manifest xmlns:manifest=\"urn:x\"/>", true},
      {"content.xml", "", false},
      {"Pictures\\a.xml", "<anything/>", true},  // only the parts with a known root are held to one
  };
  for (const Case& c : cases) EXPECT_EQ(HasItsOwnRoot(c.path, c.xml), c.owns) << c.path << ": " << c.xml;
}
