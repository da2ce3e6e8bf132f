// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/document_kind.h"

#include <cctype>

// Tells the kind of an OpenDocument package and whether it is a template, and gives the media
// type, extension and empty content that fit it. One table, kKinds, ties each kind to its names,
// and the lookups in both directions scan it. DetectDocumentType tries the clues in order; one
// that cannot be read falls through to the next. These templates are defined outside the
// namespace, so they are declared before it opens.
extern const std::string_view kContentTemplate;
extern const std::string_view kTextContentTemplate;
extern const std::string_view kSpreadsheetContentTemplate;
extern const std::string_view kPresentationContentTemplate;
extern const std::string_view kChartContentTemplate;
extern const std::string_view kImageContentTemplate;

namespace tessary {
namespace {

struct KindNames {
  DocumentKind kind;
  std::string_view mediaName;  // after "application/vnd.oasis.opendocument."
  std::string_view body;       // the element inside office:body
  char letter;                 // the extension's last letter: .od? and .ot?
};

// A new kind needs a row here and a case in ContentTemplateFor. The first row is also what NamesOf
// falls back to.
constexpr KindNames kKinds[] = {
    {DocumentKind::Drawing, "graphics", "office:drawing", 'g'},
    {DocumentKind::Text, "text", "office:text", 't'},
    {DocumentKind::Spreadsheet, "spreadsheet", "office:spreadsheet", 's'},
    {DocumentKind::Presentation, "presentation", "office:presentation", 'p'},
    {DocumentKind::Chart, "chart", "office:chart", 'c'},
    {DocumentKind::Image, "image", "office:image", 'i'},
};

constexpr std::string_view kMediaPrefix = kOpenDocumentMediaPrefix;
constexpr std::string_view kTemplateSuffix = "-template";

const KindNames& NamesOf(DocumentKind kind) {
  for (const auto& names : kKinds)
    if (names.kind == kind) return names;
  return kKinds[0];
}

// Drops white space at both ends, such as a line end after the media type. The casts are needed
// because isspace is undefined for negative char values.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The colon counts, so a prefixed name such as office:text is read whole.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.'; }

}  // namespace

std::string MediaTypeOf(DocumentType type) {
  std::string media = std::string(kMediaPrefix) + std::string(NamesOf(type.kind).mediaName);
  return type.isTemplate ? media + std::string(kTemplateSuffix) : media;
}

std::string ExtensionOf(DocumentType type) {
  return std::string(type.isTemplate ? ".ot" : ".od") + NamesOf(type.kind).letter;
}

std::optional<DocumentType> TypeFromMediaType(std::string_view mediaType) {
  mediaType = Trimmed(mediaType);
  if (mediaType.substr(0, kMediaPrefix.size()) != kMediaPrefix) return std::nullopt;
  mediaType.remove_prefix(kMediaPrefix.size());
  DocumentType type;
  // Strictly longer, so a bare "-template" is not cut to nothing. "text-template" becomes "text"
  // with isTemplate set.
  if (mediaType.size() > kTemplateSuffix.size() &&
      mediaType.substr(mediaType.size() - kTemplateSuffix.size()) == kTemplateSuffix) {
    type.isTemplate = true;
    mediaType.remove_suffix(kTemplateSuffix.size());
  }
  for (const auto& names : kKinds) {
    if (names.mediaName != mediaType) continue;
    type.kind = names.kind;
    return type;
  }
  return std::nullopt;
}

std::optional<DocumentType> TypeFromFileName(std::string_view fileName) {
  // Four characters or more keep the three indexes from the end in range. "a.OTS" has its dot
  // fourth from the end, then o, t and s: a spreadsheet template.
  if (fileName.size() < 4 || fileName[fileName.size() - 4] != '.') return std::nullopt;
  auto lower = [&](std::size_t fromEnd) { return std::tolower(static_cast<unsigned char>(fileName[fileName.size() - fromEnd])); };
  if (lower(3) != 'o' || (lower(2) != 'd' && lower(2) != 't')) return std::nullopt;
  for (const auto& names : kKinds)
    if (lower(1) == names.letter) return DocumentType{names.kind, lower(2) == 't'};
  return std::nullopt;
}

std::optional<DocumentType> TypeFromManifest(std::string_view manifestXml) {
  // Both quotes belong to the pattern, so a longer path such as "/x" does not match.
  constexpr std::string_view kRoot = "manifest:full-path=\"/\"";
  constexpr std::string_view kMediaType = "manifest:media-type=\"";
  for (auto at = manifestXml.find(kRoot); at != std::string_view::npos; at = manifestXml.find(kRoot, at + 1)) {
    // The attributes may stand in either order, so the search goes back to the tag's start before
    // it looks for the media type.
    auto open = manifestXml.rfind('<', at);
    auto close = manifestXml.find('>', at);
    if (open == std::string_view::npos || close == std::string_view::npos) continue;
    std::string_view tag = manifestXml.substr(open, close - open);
    auto media = tag.find(kMediaType);
    if (media == std::string_view::npos) continue;
    media += kMediaType.size();
    auto end = tag.find('"', media);
    if (end == std::string_view::npos) continue;
    // An unknown type does not end the search; a later root entry may still give one.
    if (auto type = TypeFromMediaType(tag.substr(media, end - media))) return type;
  }
  return std::nullopt;
}

std::optional<DocumentKind> KindFromContent(std::string_view contentXml) {
  constexpr std::string_view kBody = "<office:body";
  for (auto at = contentXml.find(kBody); at != std::string_view::npos; at = contentXml.find(kBody, at + 1)) {
    auto end = at + kBody.size();
    if (end < contentXml.size() && IsNameChar(contentXml[end])) continue;  // <office:bodyx
    auto child = contentXml.find('<', end);
    if (child == std::string_view::npos) return std::nullopt;
    std::size_t nameEnd = child + 1;
    while (nameEnd < contentXml.size() && IsNameChar(contentXml[nameEnd])) ++nameEnd;
    // In "<office:body><office:text>" child is the second '<' and the name is office:text. An end
    // tag or a comment gives an empty name, which matches no kind.
    std::string_view name = contentXml.substr(child + 1, nameEnd - child - 1);
    for (const auto& names : kKinds)
      if (names.body == name) return names.kind;
    return std::nullopt;
  }
  return std::nullopt;
}

DocumentType DetectDocumentType(const TypeClues& clues) {
  if (clues.mimetype)
    if (auto type = TypeFromMediaType(*clues.mimetype)) return *type;
  if (clues.manifest)
    if (auto type = TypeFromManifest(*clues.manifest)) return *type;
  // Worked out before the content is read, as it serves both to confirm a template and as the last
  // clue.
  const auto byName = TypeFromFileName(clues.fileName);
  if (clues.content)
    if (auto kind = KindFromContent(*clues.content)) {
      // The body cannot tell a template; the name can, when it agrees on the kind.
      return DocumentType{*kind, byName && byName->kind == *kind && byName->isTemplate};
    }
  return byName.value_or(DocumentType{});
}

std::string_view ContentTemplateFor(DocumentKind kind) {
  // There is no default label, so a compiler can warn of a kind left out; the return below serves
  // values outside the enum.
  switch (kind) {
    case DocumentKind::Drawing: return kContentTemplate;
    case DocumentKind::Text: return kTextContentTemplate;
    case DocumentKind::Spreadsheet: return kSpreadsheetContentTemplate;
    case DocumentKind::Presentation: return kPresentationContentTemplate;
    case DocumentKind::Chart: return kChartContentTemplate;
    case DocumentKind::Image: return kImageContentTemplate;
  }
  return kContentTemplate;
}

}  // namespace tessary
