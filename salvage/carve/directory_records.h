// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <map>
#include <vector>

#include "salvage/carve/carved_document.h"
#include "salvage/carve/image_survey.h"

namespace tessary {

// An end record's central directory: its records, and where its bytes lie
// (document offsets from the directory's own offset on, through the end record).
struct DirectoryFound {
  std::vector<const SurveyedDirectoryRecord*> records;
  std::vector<DocumentPiece> pieces;
};

// Tells which records make up each end record's directory: those that lie
// before it where the end record says the directory is; or, where fewer
// lie there than it counts because fragmentation cut the directory in two,
// the run of records that ends at it joined to an earlier run that is
// nobody's and makes up exactly the missing records and bytes.
class DirectoryRecords {
 public:
  explicit DirectoryRecords(const ImageSurvey& survey);

  DirectoryFound Of(const SurveyedEnd& end) const;

 private:
  struct Run {
    std::size_t first = 0, last = 0;  // indexes into the survey's directory records, inclusive
  };

  std::vector<const SurveyedDirectoryRecord*> RunEndingAt(std::uint64_t offset) const;
  std::optional<DirectoryFound> JoinedAcrossACut(const SurveyedEnd& end) const;

  const ImageSurvey& survey_;
  std::multimap<std::size_t, Run> runsBySize_;
};

}  // namespace tessary
