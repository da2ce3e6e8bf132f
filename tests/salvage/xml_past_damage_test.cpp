// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_past_damage.h"

#include <gtest/gtest.h>

#include "salvage/xml/xml_head.h"

using namespace tessary;

namespace {

// Each run of '~' in a case's text stands for an unknown stretch.
GappedBytes WithGaps(std::string text) {
  // Runs are zeroed, not removed, so the other bytes keep their positions, and each range is noted
  // as start and one past the end. The text ab~~~c gives six bytes with zeros at 2 to 4 and the
  // range {2, 5}. A case can therefore not contain a literal '~'.
  GappedBytes part;
  for (std::size_t at = text.find('~'); at != std::string::npos; at = text.find('~', at)) {
    // For a run that reaches the end of the text find_first_not_of gives npos, which min turns
    // into the text's length.
    const std::size_t end = std::min(text.find_first_not_of('~', at), text.size());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end), '\0');
    part.unknown.push_back({at, end});
    at = end;
  }
  // Moved only after the loop, as both the search and the fill work on text.
  part.bytes = std::move(text);
  return part;
}

// Leaves the root, the body and the drawing open; kDrawingEnd closes them in reverse order. A
// prefix that a case uses must be declared here, or its elements count as undeclared and are left
// out.
const std::string kDrawing =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"o\" xmlns:draw=\"d\" xmlns:text=\"t\" xmlns:svg=\"s\">"
    "<office:body><office:drawing>";
const std::string kDrawingEnd = "</office:drawing></office:body></office:document-content>";
// Declares no table prefix and opens no table, so a case can use table end tags that match nothing
// open.
const std::string kText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\"><office:body><office:text>";
const std::string kTextEnd = "</office:text></office:body></office:document-content>";

// Stops inside the automatic styles, before the body begins, so one gap can take the end of the
// styles together with the start tags of the body, the drawing and a page.
const std::string kStyled =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"o\" xmlns:style=\"st\" xmlns:fo=\"f\" xmlns:draw=\"d\" "
    "xmlns:text=\"t\" xmlns:svg=\"s\"><office:automatic-styles>";

// Three nested elements, 85 characters plus the word. An end tag follows the word, so a search for
// the frame of w1 does not match that of w10.
std::string Frame(const std::string& word) {
  return "<draw:frame svg:x=\"1cm\"><draw:text-box><text:p>" + word + "</text:p></draw:text-box></draw:frame>";
}

// Unlike Frame, it holds an element closed in its own start tag. The word stands in an attribute
// and in the paragraph, but only the paragraph's text may move to the page for text kept apart.
std::string Shape(const std::string& word) {
  return "<draw:custom-shape draw:id=\"" + word + "\"><draw:enhanced-geometry svg:viewBox=\"0 0 84 57\"/>"
         "<text:p>" + word + "</text:p></draw:custom-shape>";
}

// The page that keeps a drawing's text whose place the damage took.
std::string TextApartPage(const std::vector<std::string>& words) {
  // Results are compared byte for byte, so this must equal the page that RecoverXmlPastDamage
  // writes, down to the order of attributes. Each word becomes one paragraph, in the order of the
  // damaged part.
  std::string page = "<draw:page draw:name=\"Recovered text 1\"><draw:frame svg:x=\"1cm\" svg:y=\"1cm\" "
                     "svg:width=\"15cm\" svg:height=\"12cm\"><draw:text-box>";
  for (const auto& word : words) page += "<text:p>" + word + "</text:p>";
  return page + "</draw:text-box></draw:frame></draw:page>";
}

struct DamageCase {
  // Becomes the test's name, so it may hold only letters, digits and underscores and must be
  // unique among the cases.
  std::string name;
  std::string damaged;  // '~' marks the unknown bytes
  // Empty where recovery must give nothing: no whole element follows the gap inside the root, or
  // the root's start tag is lost and no path was passed that names the part.
  std::optional<std::string> recovered;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class RecoverXmlPastDamageTest : public ::testing::TestWithParam<DamageCase> {};

// In the first case the gap begins after the t of a paragraph in the second frame. The cut word
// goes and leaves an empty paragraph, the elements open at that point are closed in order, and the
// frame's surviving end tag shows that the next frame and shape belong to the same page.
TEST_P(RecoverXmlPastDamageTest, PutsWholeElementsBackAtTheirNesting) {
  const GappedBytes part = WithGaps(GetParam().damaged);
  const auto recovered = RecoverXmlPastDamage(part);
  EXPECT_EQ(recovered, GetParam().recovered);
  if (!recovered) return;
  // Checks the expected strings as well: one that is itself malformed would fail here although it
  // equals the output.
  EXPECT_TRUE(ReadXmlHead(*recovered).wellFormed) << *recovered;
  // Unknown bytes are zeros in the input, so a zero in the output would be damage passed on as
  // content.
  EXPECT_EQ(recovered->find('\0'), std::string::npos);
}

const std::string kPage = "<draw:page draw:name=\"p1\">";

// The second case shows how a place is decided. The gap takes a page's start tag, and a page is
// not reopened bare as the body and the drawing are, so the words two and lost move to an extra
// page at the end. Page p3 begins after the gap and comes back whole, ahead of that page. Text
// from malformed elements is kept only if it is well-formed itself: x survives a repeated
// attribute, while the paragraph with the unknown entity yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoverXmlPastDamageTest,
    ::testing::Values(
        DamageCase{"GapAmongShapesKeepsLaterShapesInTheSamePage",
                   kDrawing + kPage + Frame("one") + "<draw:frame svg:x=\"1cm\"><draw:text-box><text:p>t~~~~~~~~" +
                       "~~~</draw:frame>" + Frame("three") + Shape("four") + "</draw:page>" + kDrawingEnd,
                   kDrawing + kPage + Frame("one") + "<draw:frame svg:x=\"1cm\"><draw:text-box><text:p></text:p>" +
                       "</draw:text-box></draw:frame>" + Frame("three") + Shape("four") + "</draw:page>" +
                       kDrawingEnd},
        DamageCase{"GapCuttingAPageStartKeepsLaterPages",
                   kDrawing + kPage + Frame("one") + "</draw:page><draw:pa~~~~~~~~~~~~p>two</text:p>" +
                       "</draw:text-box></draw:frame>" + Shape("lost") + "</draw:page><draw:page draw:name=\"p3\">" +
                       Shape("three") + "</draw:page>" + kDrawingEnd,
                   kDrawing + kPage + Frame("one") + "</draw:page><draw:page draw:name=\"p3\">" + Shape("three") +
                       "</draw:page>" + TextApartPage({"two", "lost"}) + kDrawingEnd},
        DamageCase{"ContainersWhoseStartTheGapTookAreReopenedBareButPagesAreNot",
                   kStyled + "<style:style style:name=\"P1\"><style:text-properties fo:color=\"#000\"/>~~~~~~~~" +
                       "~~~~~~~~~~~~</text:p></draw:text-box></draw:frame>" + Frame("lost") + "</draw:page>" +
                       kPage + Shape("two") + "</draw:page>" + kDrawingEnd,
                   kStyled + "<style:style style:name=\"P1\"><style:text-properties fo:color=\"#000\"/>" +
                       "</style:style></office:automatic-styles><office:body><office:drawing>" + kPage +
                       Shape("two") + "</draw:page>" + TextApartPage({"lost"}) + kDrawingEnd},
        DamageCase{"ElementsCutByAGapAreLeftOutAndAStretchWithoutEndTagsPlacesNothing",
                   kDrawing + kPage + Frame("one") + "<draw:fr~~~~~~~" + Frame("two") + "<draw:frame svg:x=\"1cm\">" +
                       "<draw:text-box><text:p>thr~~~~~~ee</text:p><text:p>lost</text:p></draw:text-box></draw:frame>" +
                       Frame("four") + "</draw:page>" + kDrawingEnd,
                   kDrawing + kPage + Frame("one") + Frame("four") + "</draw:page>" + TextApartPage({"two", "lost"}) +
                       kDrawingEnd},
        DamageCase{"ElementsAfterTheirLevelIsKnownComeBackPastTwoGaps",
                   kDrawing + kPage + Frame("one") + "<draw:frame><draw:text-box><text:p>t~~~~~~</text:p>" +
                       "</draw:text-box></draw:frame>" + Frame("two") + "<draw:frame svg:x=\"1cm\">" +
                       "<draw:text-box><text:p>thr~~~~~~ee</text:p></draw:text-box></draw:frame>" + Frame("four") +
                       "</draw:page>" + kDrawingEnd,
                   kDrawing + kPage + Frame("one") + "<draw:frame><draw:text-box><text:p></text:p></draw:text-box>" +
                       "</draw:frame>" + Frame("two") + Frame("four") + "</draw:page>" + kDrawingEnd},
        DamageCase{"APageBegunBetweenGapsKeepsItsWholeShapesOnBothSidesOfTheNext",
                   kDrawing + kPage + Frame("one") + "<draw:frame><draw:text-box><text:p>t~~~~~~</text:p>" +
                       "</draw:text-box></draw:frame></draw:page><draw:page draw:name=\"p2\">" + Frame("two") +
                       "<draw:frame svg:x=\"1cm\"><draw:text-box><text:p>thr~~~~~~ee</text:p></draw:text-box>" +
                       "</draw:frame>" + Frame("four") + "</draw:page>" + kDrawingEnd,
                   kDrawing + kPage + Frame("one") + "<draw:frame><draw:text-box><text:p></text:p></draw:text-box>" +
                       "</draw:frame></draw:page><draw:page draw:name=\"p2\">" + Frame("two") + Frame("four") +
                       "</draw:page>" + kDrawingEnd},
        DamageCase{"ARunningOnElementThatDoesNotFitIsOnlyFollowed",
                   kDrawing + kPage + Frame("one") + "<draw:frame><draw:text-box><text:p>t~~~~~~</text:p>" +
                       "</draw:text-box></draw:frame></draw:page><draw:page draw:name=\"p2\" draw:name=\"x\">" +
                       Frame("two") + "<draw:frame><text:p>thr~~~~~~ee</text:p></draw:frame>" + Frame("four") +
                       "</draw:page><draw:page draw:name=\"p3\">" + Shape("five") + "</draw:page>" + kDrawingEnd,
                   kDrawing + kPage + Frame("one") + "<draw:frame><draw:text-box><text:p></text:p></draw:text-box>" +
                       "</draw:frame></draw:page><draw:page draw:name=\"p3\">" + Shape("five") + "</draw:page>" +
                       TextApartPage({"two", "four"}) + kDrawingEnd},
        DamageCase{"TextAndSpansAroundWholeElementsComeBackInTheirParagraph",
                   kText + "<text:p>Alpha <text:span>be~~~~ta</text:span> gamma <text:span>delta</text:span> end" +
                       "</text:p><text:h>Title</text:h>" + kTextEnd,
                   kText + "<text:p>Alpha <text:span></text:span> gamma <text:span>delta</text:span> end</text:p>" +
                       "<text:h>Title</text:h>" + kTextEnd},
        DamageCase{"MalformedOrUndeclaredElementsAreLeftOutButTheirWellFormedTextIsKeptApart",
                   kText + "<text:p>one</text:p><text:p>t~~~~~o</text:p><text:p a=\"1\" a=\"2\">x</text:p>" +
                       "<loose:p>y</loose:p><text:p>&bogus;</text:p><text:h>three</text:h>" + kTextEnd,
                   kText + "<text:p>one</text:p><text:p></text:p><text:h>three</text:h><text:p>x</text:p>" +
                       "<text:p>y</text:p>" + kTextEnd},
        DamageCase{"QuotesCommentsAndCdataDoNotMisleadTheTagReading",
                   kText + "<text:p>one</text:p><text:p>t~~~~~o</text:p><text:p text:c=\"a/>b\">x" +
                       "<!-- </text:p> --><![CDATA[</text:p>]]></text:p>" + kTextEnd,
                   kText + "<text:p>one</text:p><text:p></text:p><text:p text:c=\"a/>b\">x" +
                       "<!-- </text:p> --><![CDATA[</text:p>]]></text:p>" + kTextEnd},
        DamageCase{"EndTagsMatchingNoOpenElementPlaceNothingButTheirTextIsKeptApart",
                   kText + "<text:p>one</text:p><text:p>t~~~~~o</table:cell><text:p>lost</text:p></table:row>" +
                       "<text:p>lost too</text:p>",
                   kText + "<text:p>one</text:p><text:p></text:p><text:p>lost</text:p><text:p>lost too</text:p>" +
                       kTextEnd},
        DamageCase{"NothingPastTheGapButEndTags",
                   kDrawing + kPage + Frame("one") + "<draw:fr~~~~~~~</draw:page>" + kDrawingEnd, std::nullopt},
        DamageCase{"NothingAfterTheRootIsTaken",
                   kText + "<text:p>one</text:p><text:p>t~~~~~o</text:p>" + kTextEnd + "<text:p>after</text:p>",
                   std::nullopt},
        DamageCase{"RootStartTagLost", "<?xml version=\"1.0\"?>\n<office:docu~~~~~~" + Frame("one") + kDrawingEnd,
                   std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A zeroed stretch slid over a drawing: no element that begins in or after
// it and overlaps it may come back, and every page begun after it does.
TEST(RecoverXmlPastDamageTest, NeverShowsAnElementTheDamageTouches) {
  // Four pages of six frames give the words w0 to w5, w10 to w15, w20 to w25 and w30 to w35. Each
  // frame occurs once, so find gives its one position.
  std::string document = kDrawing;
  for (int page = 0; page < 4; ++page) {
    document += "<draw:page draw:name=\"p" + std::to_string(page) + "\">";
    for (int shape = 0; shape < 6; ++shape) document += Frame("w" + std::to_string(page * 10 + shape));
    document += "</draw:page>";
  }
  document += kDrawingEnd;
  constexpr std::size_t kGap = 40;
  // Starts after the prologue, so the root and body start tags are intact throughout, and stops
  // while at least one byte follows the gap. A frame is 87 or 88 characters long, neither a
  // multiple of 7, so the gap falls at different points of successive frames. At 40 bytes it is
  // shorter than a frame and can touch two at most.
  for (std::size_t begin = kDrawing.size(); begin + kGap < document.size(); begin += 7) {
    const std::size_t end = begin + kGap;
    // The part gets its own copy; document stays undamaged and gives the true position of each
    // frame.
    GappedBytes part{document, {{begin, end}}};
    std::fill(part.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
              part.bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0');
    // No result counts as an empty string: it holds no frame, which satisfies the ban below but
    // fails the demand for later pages.
    const std::string recovered = RecoverXmlPastDamage(part).value_or("");
    ASSERT_TRUE(recovered.empty() || ReadXmlHead(recovered).wellFormed) << recovered;
    ASSERT_EQ(recovered.find('\0'), std::string::npos);
    for (int word = 0; word < 40; ++word) {
      const std::string frame = Frame("w" + std::to_string(word));
      const std::size_t at = document.find(frame);
      // Numbers that were not used, such as 6 to 9, give npos and are skipped. So are frames that
      // begin before the gap, whether it cuts them or not.
      if (at == std::string::npos || at < begin) continue;
      const bool present = recovered.find(frame) != std::string::npos;
      // The frame's first byte is among the unknown ones, so the frame may not come back.
      if (at < end) {
        EXPECT_FALSE(present) << "gap at " << begin << ", w" << word;
      } else if (document.find("<draw:page ", end) < at) {
        // A whole page start tag lies between the gap and the frame, so the damage did not touch
        // that page. Frames after the gap but before the next page start may come back or not.
        // With no later page find gives npos, which is never less than at.
        EXPECT_TRUE(present) << "gap at " << begin << ", w" << word;
      }
    }
  }
}

}  // namespace

namespace {

// Where the damage took the root's start tag, a rebuilt one stands in its
// place and every byte after the damage that comes back is the body's own.
TEST(RecoverXmlPastDamageTest, RebuildsALostRootStartTagAndKeepsTheBody) {
  const std::string body = "<office:body><office:drawing>" + kPage + Frame("kept") + "</draw:page>" + kDrawingEnd;
  // The gap takes the rest of the root's start tag, its closing bracket included; the two
  // attributes before it survive. The body, with the root's end tag, follows undamaged.
  const GappedBytes part = WithGaps("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                                    "xmlns:office=\"u\" office:version=\"1.3\" ~~~~~~~~" + body);
  // The path tells which root element the part should have. The last two calls pass a picture's
  // path and none at all, and get no result.
  const std::optional<std::string> recovered = RecoverXmlPastDamage(part, "content.xml");
  ASSERT_TRUE(recovered);
  EXPECT_TRUE(ReadXmlHead(*recovered).wellFormed) << *recovered;
  // The search starts at the root's name, since the first '>' in the part closes the XML
  // declaration.
  const std::size_t rootEnd = recovered->find('>', recovered->find("<office:document-content"));
  const std::string rootTag = recovered->substr(0, rootEnd + 1);
  // The version 1.3 is carried over from the surviving attributes, while the office prefix gets
  // its full OpenDocument name in place of u. The draw, svg and text declarations are not in the
  // surviving bytes and have to be added because the body uses those prefixes.
  for (const char* declared : {"xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"",
                               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"",
                               "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"",
                               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"", "office:version=\"1.3\""})
    EXPECT_NE(rootTag.find(declared), std::string::npos) << declared;
  EXPECT_EQ(rootTag.find("xmlns:table"), std::string::npos);  // only what the body uses
  // Everything past the root's start tag must equal body, so recovery adds and removes nothing
  // there.
  EXPECT_EQ(recovered->substr(rootEnd + 1), body);
  // A part whose root OpenDocument does not name gets none.
  EXPECT_EQ(RecoverXmlPastDamage(part, "Pictures/a.svg"), std::nullopt);
  EXPECT_EQ(RecoverXmlPastDamage(part), std::nullopt);
}

// Text whose element the damage cut, or whose level it hid, is kept at the
// end of the body in the form the kind shows: its words once each, the words
// the damage cut into left out, and nothing of a stretch that shows no tag
// mark (it may be an attribute's value).
struct TextApartCase {
  std::string name;
  std::string damaged;
  std::string container;  // where the kept text must stand
  std::vector<std::string> kept;
  // Looked for in the whole result, tags included, so a piece listed here must not also occur in a
  // name or an attribute value.
  std::vector<std::string> left;
};

void PrintTo(const TextApartCase& c, std::ostream* os) { *os << c.name; }

class TextApartTest : public ::testing::TestWithParam<TextApartCase> {};

TEST_P(TextApartTest, KeepsTheTextOfElementsTheDamageTookOnceAndAtTheEnd) {
  // Receives the number of pieces kept apart. It must equal the size of kept, so a surplus piece
  // fails the case even if left does not list it.
  std::size_t apart = 0;
  const std::optional<std::string> recovered = RecoverXmlPastDamage(WithGaps(GetParam().damaged), "content.xml", &apart);
  ASSERT_TRUE(recovered);
  EXPECT_TRUE(ReadXmlHead(*recovered).wellFormed) << *recovered;
  EXPECT_EQ(apart, GetParam().kept.size());
  // Takes the last occurrence, since the same tag may also stand earlier in the recovered part.
  const std::size_t container = recovered->rfind(GetParam().container);
  ASSERT_NE(container, std::string::npos) << *recovered;
  for (const auto& text : GetParam().kept) {
    const std::string paragraph = "<text:p>" + text + "</text:p>";
    EXPECT_GT(recovered->find(paragraph, container), container) << text << " in " << *recovered;
    EXPECT_EQ(recovered->find(paragraph), recovered->rfind(paragraph)) << text;
  }
  for (const auto& text : GetParam().left) EXPECT_EQ(recovered->find(text), std::string::npos) << text;
}

// Leaves a table row open and has no matching end constant: a case writes the cells and the
// closing tags itself.
const std::string kSpreadsheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"o\" xmlns:table=\"ta\" xmlns:text=\"t\"><office:body>"
    "<office:spreadsheet><table:table table:name=\"S\"><table:table-row>";

// In the first case vivor touches the gap and is dropped, while text stands after a space and is
// kept; value lies between two gaps with no tag mark near it and is left out. In the second, tail
// is kept although it comes right after the gap, because a '>' separates it from the unknown
// bytes. In the last, the gap took the end of the styles and the start of the body, so the body
// and the drawing are opened again around the new page.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextApartTest,
    ::testing::Values(
        TextApartCase{"ADrawingKeepsItOnAPageOfItsOwnWithoutTheWordsTheDamageCut",
                      kDrawing + kPage + Frame("one") + "<draw:frame svg:x=\"1c~~~~m\"><draw:text-box><text:p>whole " +
                          "line</text:p><text:p>sur~~~~vivor text</text:p></draw:text-box></draw:frame>~~~~value~~~~" +
                          "</draw:page>" + kDrawingEnd,
                      "<draw:page draw:name=\"Recovered text 1\">", {"whole line", "text"}, {"vivor", "value"}},
        TextApartCase{"ATextDocumentKeepsItAsParagraphsAtTheEnd",
                      kText + "<text:p>one</text:p><text:h>He~~~~ad</text:h><text:list><text:list-item><text:p>item " +
                          "words</text:p></text:list-item></text:l~~~~>tail</text:p>" + kTextEnd,
                      "</text:list>", {"tail"}, {"ad<", ">ad"}},
        TextApartCase{"ASpreadsheetKeepsItInATableOfItsOwn",
                      kSpreadsheet + "<table:table-cell><text:p>one</text:p></table:table-cell><table:table-c~~~~" +
                          "<text:p>cell text</text:p></table:table-cell></table:table-row></table:table>" +
                          "</office:spreadsheet></office:body></office:document-content>",
                      "<table:table table:name=\"Recovered text\">", {"cell text"}, {}},
        TextApartCase{"ABodyTheDamageTookIsOpenedAgainForIt",
                      kStyled + "<style:style style:name=\"P1\"/>~~~~~~<text:p>body words</text:p>~~~~" +
                          "</draw:page></office:drawing></office:body></office:document-content>",
                      "<office:body><office:drawing><draw:page draw:name=\"Recovered text 1\">", {"body words"}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
