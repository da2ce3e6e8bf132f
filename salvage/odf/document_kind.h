// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// What an OpenDocument package holds, as named by the element inside office:body.
enum class DocumentKind { Drawing, Text, Spreadsheet, Presentation, Chart, Image };

struct DocumentType {
  DocumentKind kind = DocumentKind::Drawing;
  bool isTemplate = false;
  bool operator==(const DocumentType&) const = default;
};

// What every OpenDocument media type starts with.
inline constexpr std::string_view kOpenDocumentMediaPrefix = "application/vnd.oasis.opendocument.";

// "application/vnd.oasis.opendocument.graphics", "...text-template", and so on.
std::string MediaTypeOf(DocumentType type);
// ".odg", ".ott", and so on.
std::string ExtensionOf(DocumentType type);
std::optional<DocumentType> TypeFromMediaType(std::string_view mediaType);

// From the file name's extension (.odg .otg .odt .ott .ods .ots .odp .otp
// .odc .otc .odi .oti), ignoring case.
std::optional<DocumentType> TypeFromFileName(std::string_view fileName);

// The media type of the manifest's root entry (full-path "/").
std::optional<DocumentType> TypeFromManifest(std::string_view manifestXml);

// The element that opens office:body; a content part cut before it gives none.
std::optional<DocumentKind> KindFromContent(std::string_view contentXml);

// What survived of a package, for telling its type.
struct TypeClues {
  std::optional<std::string> mimetype;
  std::optional<std::string> manifest;
  std::optional<std::string> content;
  std::string fileName;
};

// The surviving mimetype member first, then the manifest's root entry, then
// the content's body, then the file name; a drawing when nothing tells.
DocumentType DetectDocumentType(const TypeClues& clues);

// An empty content.xml of that kind; the drawing's is the built-in 1881-byte page.
std::string_view ContentTemplateFor(DocumentKind kind);

// The file name extensions the program offers and accepts, with their dot.
inline constexpr std::string_view kOpenDocumentExtensions[] = {".odg", ".otg", ".odt", ".ott",
                                                               ".ods", ".ots", ".odp", ".otp"};

}  // namespace tessary
