// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "salvage/carve/carved_document.h"
#include "salvage/odf/document_kind.h"

namespace tessary {

// What meta.xml says of a document, where it survives.
struct DocumentFacts {
  std::string title;         // dc:title
  std::string creationDate;  // meta:creation-date
  std::string date;          // dc:date, the last save
};

// Reads as much of meta.xml as is well-formed.
DocumentFacts FactsFromMeta(std::string_view metaXml);

// The decoded bytes (at most `most`) of the document's member `name`, read
// from the image through the document's pieces; nullopt when the document
// has no such member or its data does not decode at all.
std::optional<std::string> MemberText(const CarvedDocument& document, std::string_view name, int fd,
                                      std::uint64_t imageLength, std::size_t most);

// The document's type from its mimetype member, its manifest or its content.
DocumentType CarvedDocumentType(const CarvedDocument& document, int fd, std::uint64_t imageLength);

// "drawing", "text", "spreadsheet", ...
std::string KindName(DocumentKind kind);

}  // namespace tessary
