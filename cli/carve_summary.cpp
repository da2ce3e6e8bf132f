// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/carve_summary.h"

#include "cli/summary_json.h"

namespace tessary {
namespace {

// These names are part of the JSON output, so scripts may depend on them. With no default label
// the compiler can warn when an origin is added; the return after the switch serves values outside
// the enum.
std::string OriginName(DocumentOrigin origin) {
  switch (origin) {
    case DocumentOrigin::FileSystem: return "file_system";
    case DocumentOrigin::Directory: return "directory";
    case DocumentOrigin::Records: return "records";
  }
  return "records";
}

std::string OriginText(const CarvedFile& carved) {
  std::string text = carved.document.origin == DocumentOrigin::FileSystem  ? "listed by the file system"
                     : carved.document.origin == DocumentOrigin::Directory ? "carved from its central directory"
                                                                           : "carved from its local headers";
  // A carved document can carry a file system name too, hence the two wordings: "listed by the
  // file system as deleted file a.odg" against "carved from its local headers, the file system's
  // a.odg".
  if (!carved.document.fileSystemName.empty())
    text += std::string(carved.document.origin == DocumentOrigin::FileSystem ? " as " : ", the file system's ") +
            (carved.document.deleted ? "deleted file " : "") + carved.document.fileSystemName;
  // A document in one piece was not reassembled, so nothing is said of it.
  if (carved.document.pieces.size() > 1) text += ", reassembled from " + std::to_string(carved.document.pieces.size()) + " pieces";
  return text;
}

// Where the document's bytes lie: [offset in the document, offset in SOURCE, length] each.
Json Pieces(const CarvedDocument& document) {
  Json pieces = Json::array();
  // Three braced numbers become an inner JSON array, so a document in two pieces gives [[0, 4096,
  // 512], [512, 9216, 300]].
  for (const DocumentPiece& piece : document.pieces) pieces.push_back({piece.fileOffset, piece.imageOffset, piece.length});
  return pieces;
}

}  // namespace

std::string CarvedSummaryText(const CarvedSummary& s) {
  std::string text = "at byte " + std::to_string(s.carved.document.start) + ": " + s.carved.kind;
  if (!s.carved.facts.title.empty()) text += " \"" + s.carved.facts.title + "\"";
  text += ", " + OriginText(s.carved) + ": " + SummaryText(s.salvage);
  // With no output the text simply ends after the salvage's summary, while the JSON gives null for
  // it.
  if (!s.output.empty()) text += "; saved as " + s.output;
  return text;
}

std::string CarvedSummariesJson(const std::vector<CarvedSummary>& summaries) {
  Json list = Json::array();
  for (const CarvedSummary& s : summaries) {
    Json entry = {{"offset", s.carved.document.start},
                  {"kind", s.carved.kind},
                  {"title", s.carved.facts.title},
                  {"created", s.carved.facts.creationDate},
                  {"date", s.carved.facts.date},
                  {"origin", OriginName(s.carved.document.origin)},
                  {"file_system_name", s.carved.document.fileSystemName},
                  {"deleted", s.carved.document.deleted},
                  {"pieces", Pieces(s.carved.document)},
                  {"output", s.output.empty() ? Json(nullptr) : Json(s.output)}};
    // Puts the salvage's keys beside the carve's in one flat object. A key of the same name would
    // take the salvage's value, so keep the two sets of names apart.
    entry.update(SummaryJson(s.salvage));
    list.push_back(entry);
  }
  // Titles and file names come from damaged data and may not be valid UTF-8. The replace handler
  // puts U+FFFD for bad bytes, where the default one would throw and lose the whole report.
  return list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tessary
