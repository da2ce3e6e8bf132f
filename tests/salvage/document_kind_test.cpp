// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/document_kind.h"

#include <gtest/gtest.h>

#include "salvage/file_salvage.h"
#include "salvage/file_scan.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

const std::string kTextType = "application/vnd.oasis.opendocument.text";
// The second field tells a template from a plain document, so a .ott and a .odt share their kind
// and differ only here.
const DocumentType kDrawing{DocumentKind::Drawing, false};
const DocumentType kText{DocumentKind::Text, false};
const DocumentType kTextTemplate{DocumentKind::Text, true};
const DocumentType kSheet{DocumentKind::Spreadsheet, false};
const DocumentType kPresentationTemplate{DocumentKind::Presentation, true};

// The content.xml entry comes first with text/xml, so a reader that took the first media type
// instead of the one for "/" would get the wrong answer. The root entry has its version ahead of
// the media type, and the manifest element is left open, so neither attribute order nor a complete
// document can be relied on.
std::string ManifestWithRoot(const std::string& mediaType) {
  return "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
         "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
         "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" manifest:media-type=\"" +
         mediaType + "\"/>";
}

// The style named "office:text" is bait: a plain search for that name would call every such part a
// text document. The line break and space after office:body check that the kind is still found
// when its element does not follow directly, and the root is left unclosed.
std::string ContentWithBody(const std::string& body) {
  return "<office:document-content><office:automatic-styles><style:style style:name=\"office:text\"/>"
         "</office:automatic-styles><office:body>\n <" + body + "><text:p/></" + body + "></office:body>";
}

// Each row spoils or drops the stronger clues and lets the weaker ones disagree. In the first, the
// mimetype says text, the manifest spreadsheet, the body drawing and the name presentation, and
// text must win.
TEST(DocumentKindTest, EachClueOutranksTheNext) {
  struct Case {
    const char* what;
    TypeClues clues;
    DocumentType want;
  };
  const std::string sheetType = "application/vnd.oasis.opendocument.spreadsheet";
  // A body tells the kind but not whether it is a template, so the name adds that only when both
  // agree on the kind: a text body in A.OTT gives a text template, while the same body in a.otp
  // gives plain text.
  for (const auto& c : std::vector<Case>{
           {"mimetype first", {kTextType, ManifestWithRoot(sheetType), ContentWithBody("office:drawing"), "a.odp"}, kText},
           {"mimetype with a line end", {kTextType + "\r\n", std::nullopt, std::nullopt, "a.odg"}, kText},
           {"garbled mimetype: manifest", {"application/vnd.oasis.opendocument.tex\x01", ManifestWithRoot(sheetType),
                                           ContentWithBody("office:text"), "a.odg"}, kSheet},
           {"manifest root, not a member", {std::nullopt, ManifestWithRoot(kTextType + "-template"), std::nullopt, "a.odg"},
            kTextTemplate},
           {"manifest without root: content", {std::nullopt, ManifestWithRoot("text/xml"),
                                               ContentWithBody("office:spreadsheet"), "a.odt"}, kSheet},
           {"content body with the name's template", {std::nullopt, std::nullopt, ContentWithBody("office:text"), "A.OTT"},
            kTextTemplate},
           {"content body against the name", {std::nullopt, std::nullopt, ContentWithBody("office:text"), "a.otp"}, kText},
           {"content cut before the body: name", {std::nullopt, std::nullopt, "<office:document-content><office:bo", "a.otp"},
            kPresentationTemplate},
           {"nothing tells: drawing", {std::nullopt, std::nullopt, std::nullopt, "download.part"}, kDrawing},
       })
    EXPECT_EQ(DetectDocumentType(c.clues), c.want) << c.what;
}

TEST(DocumentKindTest, EveryOfferedExtensionNamesItsMediaType) {
  const std::vector<std::string> wanted = {"graphics", "graphics-template", "text", "text-template",
                                           "spreadsheet", "spreadsheet-template", "presentation", "presentation-template"};
  // The loop indexes both lists by the same position, so they must match in length and order; a
  // new extension needs its media type added at the same place.
  ASSERT_EQ(std::size(kOpenDocumentExtensions), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string name = "plan" + std::string(kOpenDocumentExtensions[i]);
    auto type = TypeFromFileName(name);
    ASSERT_TRUE(type) << name;
    EXPECT_EQ(MediaTypeOf(*type), "application/vnd.oasis.opendocument." + wanted[i]) << name;
    EXPECT_EQ(TypeFromMediaType(MediaTypeOf(*type)), type) << name;
  }
  // Only a known ending after the last dot counts: "odt" has no dot, and "plan.odt.bak" ends in
  // .bak.
  for (const char* other : {"plan.zip", "plan.odx", "plan.oxt", "odt", "plan.odt.bak"})
    EXPECT_FALSE(TypeFromFileName(other)) << other;
}

TEST(DocumentKindTest, EachTemplateIsAnEmptyDocumentOfItsKind) {
  EXPECT_EQ(ContentTemplateFor(DocumentKind::Drawing), ContentTemplate());
  // Chart and Image are listed too, although no offered extension leads to them.
  for (DocumentKind kind : {DocumentKind::Drawing, DocumentKind::Text, DocumentKind::Spreadsheet,
                            DocumentKind::Presentation, DocumentKind::Chart, DocumentKind::Image}) {
    const std::string_view xml = ContentTemplateFor(kind);
    EXPECT_EQ(KindFromContent(xml), kind);
    // 39 is the length of the XML declaration with its line break.
    EXPECT_EQ(xml.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // 26 is the length of the closing tag, so nothing may follow it, not even a line break.
    EXPECT_EQ(xml.substr(xml.size() - 26), "</office:document-content>");
  }
}

// The type comes from the members as they pass into the sink: the mimetype
// outranks the name, the content's body is read from what was salvaged.
TEST(DocumentKindTest, SalvageTellsTheTypeFromWhatPassedIntoTheSink) {
  struct Case {
    const char* name;
    std::string archive;
    DocumentType want;
    bool fromTemplate;
  };
  const std::string presentation = ContentWithBody("office:presentation") + std::string(2000, ' ');
  // The first archive has no content.xml, so the spreadsheet template must fill in, chosen by the
  // mimetype against the name's .odt. The second has neither mimetype nor manifest, so the body
  // decides against .odg.
  for (const auto& c : std::vector<Case>{
           {"sheet.odt", ZipBuilder().Stored("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
                             .Deflated("styles.xml", "<s/>").bytes(), kSheet, true},
           {"talk.odg", ZipBuilder().Deflated("content.xml", presentation).bytes(),
            DocumentType{DocumentKind::Presentation, false}, false},
       }) {
    TempFolder folder;
    const std::string damaged = folder / c.name;
    WriteFileBytes(damaged, c.archive);
    RecordingView view;
    std::atomic<int> flag{1};
    const auto scanned = ScanLocalHeaders(view, damaged, flag);
    ASSERT_TRUE(scanned) << c.name;
    MemorySink sink;
    const SalvageReport report = SalvageFile(view, sink, *scanned);
    EXPECT_EQ(report.type, c.want) << c.name;
    EXPECT_EQ(report.contentFromTemplate, c.fromTemplate) << c.name;
    // Salvaged content must arrive byte for byte, trailing spaces included; at() throws if no
    // content.xml was written at all.
    EXPECT_EQ(sink.members().at("content.xml"), c.fromTemplate ? std::string(ContentTemplateFor(c.want.kind)) : presentation)
        << c.name;
  }
}

}  // namespace
