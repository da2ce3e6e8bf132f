// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "salvage/odf/document_kind.h"
#include "salvage/member_extraction.h"
#include "salvage/member_mending.h"
#include "salvage/member_sink.h"
#include "salvage/salvage_view.h"
#include "salvage/file_scan.h"

namespace tessary {

struct MemberReport {
  std::string path;  // the member path as scanned
  ExtractOutcome outcome = ExtractOutcome::Lost;
  std::optional<MendNote> mended;  // set when its damaged Deflate data was mended
  // Where the member lies in the damaged file: its local header, and the end
  // of the data the scan took for it.
  std::uint64_t headerOffset = 0;
  std::uint64_t dataEnd = 0;
  std::string note;  // how its witnesses were reconciled, when the report should say
};

struct SalvageReport {
  std::vector<MemberReport> members;  // in scan order
  bool contentFromTemplate = false;   // content.xml is the built-in empty page
  DocumentType type;                  // drawing, text, spreadsheet, ...
  std::vector<std::string> packageFixes;  // parts the repair run wrote so the package opens
  std::uint64_t fileSize = 0;             // of the damaged file, set by the repair run
  std::optional<std::uint64_t> secondArchiveAt;  // where a second archive in the file begins
  bool secondArchiveTaken = false;               // it was salvaged instead of the first
  std::vector<std::string> fileNotes;            // what was undone to the whole file first
};

// Hands every member the scan found, decoded and mended, to `sink`,
// tells the document's type from what passed, then puts an empty document of
// that kind in place of a missing or too short content.xml. Mending damaged
// members stops early once `runningFlag` drops to 0. Where the file holds more
// than one archive, the first verified copy of each name wins (or only the
// archive the view chose is used); a member found through the central
// directory never replaces one the walk verified. `mendingAllowance` bounds
// the work of mending in the file.
SalvageReport SalvageFile(SalvageView& view, MemberSink& sink, const ScannedFile& scanned,
                          const std::atomic<int>* runningFlag = nullptr, MendingAllowance mendingAllowance = {});

// The same into `fileFolder` in the work area.
SalvageReport SalvageFile(SalvageView& view, const std::string& fileFolder, const ScannedFile& scanned,
                          const std::atomic<int>* runningFlag = nullptr);

// Puts the kind's template in as content.xml unless the salvage brought one
// back; true when content.xml is the template afterwards.
bool RestoreContentPart(MemberSink& sink, DocumentKind kind = DocumentKind::Drawing);

// The built-in content.xml: an empty one-page drawing.
std::string_view ContentTemplate();

}  // namespace tessary
