// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <vector>

#include "salvage/carve/carved_document.h"
#include "salvage/carve/file_system_files.h"
#include "salvage/carve/image_survey.h"

namespace tessary {

// Tells the documents an image holds from the records its survey found, in
// image order:
// - a document whose central directory survives holds the members it lists,
//   each found by name and CRC-32 where the directory's offsets place it, or
//   nearest that place when the document is fragmented;
// - a document without one starts at a mimetype member naming an
//   OpenDocument media type (or, where that is gone, at a manifest,
//   content.xml or styles.xml that nothing before it continues), and holds
//   the members that continue it;
// - a file the file system lists, starting where a local header lies, is
//   the first witness of where its bytes are.
std::vector<CarvedDocument> AssignDocuments(const ImageSurvey& survey, const FileSystemListing& listing = {});

}  // namespace tessary
