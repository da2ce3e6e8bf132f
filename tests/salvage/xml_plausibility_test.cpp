// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_plausibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessary;

namespace {

// A root declaring two of OpenDocument's namespaces.
const std::string kOdfRoot =
    "<a xmlns:d=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:s=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\">";

std::size_t Plausible(XmlPlausibility& xml, const std::string& text) {
  return xml.Feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(XmlPlausibility, StopsAtTheFirstImplausibleByte) {
  struct Case {
    std::string xml;
    std::size_t plausible;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a x='1'><b>t&amp;t</b><!-- c --><![CDATA[<>]]></a>", 72},
      {"<a><b></a>", 9},             // end tag of an element that is not the open one
      {"<a>t\x01</a>", 4},          // control character
      {"<a>\xC3\x28</a>", 4},       // broken UTF-8
      {"<a x=\"<\"/>", 6},          // "<" in an attribute value
      {"<a/><b/>", 5},              // a second root
      {"<a>&;</a>", 4},             // empty entity
      {"<a><1b/></a>", 4},          // name starting with a digit
      {"<a b=1/>", 5},              // unquoted attribute
      // a namespace in OpenDocument's space that it does not define
      {"<a xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:d.0\"/>", 60},
      {"<a xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" xmlns:x=\"urn:x:d.0\"/>", 83},
      {"<a xmlns:o=\"urn:oasis:na-es:tc:opendocument:xmlns:office:1.0\"/>", 60},
      // a namespace name broken across lines is spelt right all the same
      {"<a xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-\ncompatible:1.0\"/>", 76},
      {"<?xml v?A\n<a/>", 10},                                // markup inside the declaration
      {"<office:doc-ment-content xmlns:office=\"urn:x\"/>", 24},  // a root OpenDocument does not define
      {"<a xmlns:b=\"urn:x\"><b:c/><d:e/></a>", 30},            // a prefix never declared
      {"<a xml:space=\"p\" q:r=\"s\"/>", 25},
      {"<o:a o:v=\"1\" xmlns:o=\"urn:x\"/>", 30},  // declared later in the same tag
      // a usual prefix names its usual namespace, spelt right to the byte; another
      // prefix, and one of OpenDocument's own (spelt otherwise before it), may name any
      {"<a xmlns:ooow=\"http://openoffice.org/2004/w:tcer\"/>", 43},
      {"<a xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0x\"/>", 84},
      {"<a xmlns:ooow=\"http://openoffice.org/2004/writer\" xmlns:x=\"http://openoffice.org/2004/w:tcer\"/>", 95},
      {"<a xmlns:office=\"http://openoffice.org/2000/office\"/>", 53},
      // a colour of OpenDocument's own is "#rrggbb" or one of a few words
      {kOdfRoot + "<d:rect d:fill-color=\"R403f00\"/></a>", kOdfRoot.size() + 29},
      {kOdfRoot + "<d:rect s:stroke-color=\"#403f0\"/></a>", kOdfRoot.size() + 30},
      {kOdfRoot + "<d:rect d:fill-color=\"#A8a600\" s:stroke-color=\"transparent\"/></a>", kOdfRoot.size() + 65},
      // a name one edit from one OpenDocument defines in that namespace
      {kOdfRoot + "<d:rect s:widh=\"2cm\"/></a>", kOdfRoot.size() + 21},
      {kOdfRoot + "<d:rcet/></a>", kOdfRoot.size() + 8},
      {kOdfRoot + "<d:rect s:width=\"2cm\" s:hieght=\"1cm\"/></a>", kOdfRoot.size() + 37},
      // defined, further from every defined name, or in another namespace
      {kOdfRoot + "<d:rect s:width=\"2cm\" s:x=\"0\"/></a>", kOdfRoot.size() + 35},
      {kOdfRoot + "<d:rect d:future-feature=\"1\"/></a>", kOdfRoot.size() + 34},
      {"<a xmlns:d=\"urn:x\"><d:rect d:widh=\"2\"/></a>", 43},
  };
  for (const Case& c : cases) {
    XmlPlausibility xml;
    EXPECT_EQ(Plausible(xml, c.xml), c.plausible) << c.xml;
  }
  // Past 512 declarations prefixes are no longer judged: a hostile part
  // must not make each tag's check long.
  std::string crowded = "<a";
  for (int i = 0; i < 512; ++i) crowded += " xmlns:p" + std::to_string(i) + "=\"u\"";
  crowded += "><q:b/></a>";
  EXPECT_EQ(XmlPlausibility().Feed(reinterpret_cast<const std::uint8_t*>(crowded.data()), crowded.size()),
            crowded.size());
  // A copy resumes where its original was.
  XmlPlausibility xml;
  const std::string head = "<a><b>", tail = "</b></c>";
  xml.Feed(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  XmlPlausibility copy = xml;
  EXPECT_EQ(copy.Feed(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()), 7u);
  EXPECT_EQ(copy.openElements(), std::vector<std::string>{"a"});
  EXPECT_EQ(xml.openElements(), (std::vector<std::string>{"a", "b"}));
}

// A second root right after each section shows whether the section ended
// where it should: inside it, "<b/>" would pass unjudged.
TEST(XmlPlausibility, EndsCommentsCdataAndInstructionsWhereTheirTerminatorEnds) {
  struct Case {
    std::string xml;
    std::size_t plausible;
  };
  const Case cases[] = {
      {"<a><![CDATA[x]]]></a><b/>", 22},
      {"<a><![CDATA[x]]]]]></a><b/>", 24},
      {"<a><![CDATA[]]></a><b/>", 20},
      {"<a><![CDATA[ ]> < ]] > < ]]></a><b/>", 33},  // only "]]>" ends it: "<" in text breaks
      {"<a><!-- -> < - > --></a><b/>", 25},
      {"<a><!-- x ---></a><b/>", 19},
      {"<a><!-- - -- --></a><b/>", 21},
      {"<?pi ?\?><a/><b/>", 13},
      {"<?pi ?<a/>", 6},  // markup inside an instruction
  };
  for (const Case& c : cases) {
    XmlPlausibility xml;
    EXPECT_EQ(Plausible(xml, c.xml), c.plausible) << c.xml;
  }
  // A terminator split between two feeds ends the section all the same.
  XmlPlausibility xml;
  EXPECT_EQ(Plausible(xml, "<a><![CDATA[x]]"), 15u);
  EXPECT_EQ(Plausible(xml, "]></a><b/>"), 7u);
}

TEST(XmlPlausibility, AFragmentMayCloseWhatItDidNotOpenButStaysWellFormed) {
  struct Case {
    std::string xml;
    std::size_t plausible;
  };
  const Case cases[] = {
      {"</a>text<b x='1'>t&amp;t</b><c/></d>", 36},
      {"<b></a>", 6},         // closes an element other than its own open one
      {"</a><b x=1/>", 9},    // still no unquoted attribute
  };
  for (const Case& c : cases) {
    XmlPlausibility xml{XmlPlausibility::Fragment{}};
    EXPECT_EQ(Plausible(xml, c.xml), c.plausible) << c.xml;
  }
}

}  // namespace
