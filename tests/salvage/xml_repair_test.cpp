#include "salvage/xml_repair.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

struct CutCase {
  std::string xml;
  std::optional<std::string> mended;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.xml.size() << " bytes"; }

class CloseCutXmlTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CloseCutXmlTest, KeepsTheWellFormedBeginningAndClosesIt) {
  EXPECT_EQ(CloseCutXml(GetParam().xml), GetParam().mended) << GetParam().xml;
}

const std::string kHead = "<?xml version=\"1.0\"?>\n<d:doc xmlns:d=\"u\">";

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
        CutCase{"<?xml version=\"1.0\"?>\n<d:do", std::nullopt},
        CutCase{"", std::nullopt}));

TEST(MendXmlPartTest, MendsInMemoryOrLeavesThePartAsItWas) {
  std::string whole = "<a><b/></a>", cut = "<a><b/><c>", hopeless = "\x01\x02garbage";
  EXPECT_EQ(MendXmlPart(whole), ExtractOutcome::Whole);
  EXPECT_EQ(whole, "<a><b/></a>");
  EXPECT_EQ(MendXmlPart(cut), ExtractOutcome::Partial);
  EXPECT_EQ(cut, "<a><b/><c></c></a>");
  EXPECT_EQ(MendXmlPart(hopeless), ExtractOutcome::Lost);
  EXPECT_EQ(hopeless, "\x01\x02garbage");
}

TEST(RepairXmlPartTest, KnowsWhichPartsAreXml) {
  for (const char* part : {"content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF\\manifest.xml"})
    EXPECT_TRUE(IsRepairableXmlPart(part)) << part;
  for (const char* other : {"Pictures\\content.xml", "mimetype", "Thumbnails\\thumbnail.png"})
    EXPECT_FALSE(IsRepairableXmlPart(other)) << other;
}

}  // namespace
