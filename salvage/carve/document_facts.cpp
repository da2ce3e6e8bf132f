// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/carve/document_facts.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "salvage/odf/odf_namespaces.h"
#include "salvage/xml/xml_elements.h"

namespace tessary {
namespace {

// Turns what survives of a carved document into readable facts: its title and dates, a member's
// decoded text, and its type. Member bytes are read through the document's pieces, so fragmented
// members come out in file order, and are then copied or inflated under a size bound. Type
// detection gathers its clues through the same member reader, while the metadata parser works on
// text its caller already holds. Damaged input yields what decoded before the damage, or nothing.
constexpr std::string_view kDublinCore = odf_ns::UsualNamespace("dc");
constexpr std::string_view kMeta = odf_ns::UsualNamespace("meta");
constexpr std::size_t kMostCompressed = 16u << 20;
constexpr std::size_t kInflateStep = 64u << 10;

// Works in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Numeric references and unknown entities are copied as they stand.
std::string Unescaped(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities)
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::optional<std::string> Inflated(const std::vector<unsigned char>& data, std::size_t most) {
  z_stream stream{};
  // Negative window bits select raw Deflate, since ZIP members carry no zlib header or checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  // Grown as the part decodes: most parts are far smaller than the bound.
  while (status == Z_OK && out.size() < most) {
    const std::size_t had = out.size();
    out.resize(std::min(most, had + kInflateStep));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    stream.avail_out = static_cast<uInt>(out.size() - had);
    status = inflate(&stream, Z_NO_FLUSH);
    // Drops the unfilled tail, so the size counts only decoded bytes and the next round appends
    // right after them.
    out.resize(out.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  // Status is ignored here: a truncated or corrupt stream still returns the bytes decoded before
  // it stopped.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

DocumentFacts FactsFromMeta(std::string_view metaXml) {
  DocumentFacts facts;
  const std::pair<std::string, std::string*> wanted[] = {{XmlName(kDublinCore, "title"), &facts.title},
                                                         {XmlName(kMeta, "creation-date"), &facts.creationDate},
                                                         {XmlName(kDublinCore, "date"), &facts.date}};
  // End of the latest start tag, where an element's text begins. With a start tag at 0 of length
  // 10 and its end tag at 14, the text is the 4 bytes from 10.
  std::size_t textFrom = 0;
  XmlWalk walk;
  walk.onStart = [&](const XmlStartTag& tag) { textFrom = tag.offset + tag.length; };
  walk.onEnd = [&](const XmlEndTag& tag) {
    // The first non-empty occurrence wins. The offset test also keeps the unsigned subtraction
    // from wrapping.
    for (const auto& [name, field] : wanted)
      if (tag.name == name && field->empty() && !tag.empty && tag.offset >= textFrom)
        *field = Unescaped(metaXml.substr(textFrom, tag.offset - textFrom));
  };
  WalkXmlElements(metaXml, walk);
  return facts;
}

std::optional<std::string> MemberText(const CarvedDocument& document, std::string_view name, int fd,
                                      std::uint64_t imageLength, std::size_t most) {
  // Entries the image does not place are passed over, so a later duplicate of the name can still
  // serve.
  auto member = std::find_if(document.members.begin(), document.members.end(),
                             [&](const PlacedMember& m) { return m.name == name && m.imageOffset; });
  if (member == document.members.end() || member->headerLength == 0) return std::nullopt;
  // A size the header does not give (a streamed member) is read up to a bound.
  const std::uint64_t size = member->compressedSize ? member->compressedSize : kMostCompressed;
  // Text packs into fewer bytes than it decodes to: `most` of them give at least `most` decoded.
  const auto data = DocumentBytes(document.pieces, member->fileOffset + member->headerLength,
                                  std::min<std::uint64_t>({size, kMostCompressed, most}), fd, imageLength);
  if (member->method == 0) {
    if (data.empty()) return std::nullopt;
    return std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(most, data.size())));
  }
  if (member->method != 8) return std::nullopt;
  return Inflated(data, most);
}

DocumentType CarvedDocumentType(const CarvedDocument& document, int fd, std::uint64_t imageLength) {
  TypeClues clues;
  // An empty media type leaves the clue unset.
  if (!document.mediaType.empty()) clues.mimetype = document.mediaType;
  clues.manifest = MemberText(document, "META-INF/manifest.xml", fd, imageLength, 1u << 20);
  clues.content = MemberText(document, "content.xml", fd, imageLength, 64u << 10);
  clues.fileName = document.fileSystemName;
  return DetectDocumentType(clues);
}

std::string KindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Drawing: return "drawing";
    case DocumentKind::Text: return "text";
    case DocumentKind::Spreadsheet: return "spreadsheet";
    case DocumentKind::Presentation: return "presentation";
    case DocumentKind::Chart: return "chart";
    case DocumentKind::Image: return "image";
  }
  // Reached only by a value outside the listed kinds.
  return "document";
}

}  // namespace tessary
