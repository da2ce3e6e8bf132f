// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "salvage/carve/carved_document.h"
#include "salvage/carve/document_facts.h"

namespace tessary {

// One document the carve found, its bytes written to `path` for the runs
// to repair as any listed file.
struct CarvedFile {
  std::string path;
  CarvedDocument document;
  DocumentFacts facts;
  std::string kind;  // "drawing", "text", "spreadsheet", "presentation", ... from its media type or content
};

struct CarveProgress {
  std::uint64_t bytesRead = 0;
  std::uint64_t length = 0;
  std::size_t documentsFound = 0;
};

struct CarveResult {
  std::vector<CarvedFile> files;  // in image order
  std::string error;              // why SOURCE could not be read; empty when it was
  std::string fileSystem;         // the file system the image holds, as the tools name it; empty when none
  bool stopped = false;           // the running flag was cleared part-way
  bool recordsCapped = false;     // the image held more ZIP records than are kept: some documents may be missed
  std::uint64_t unreadableBytes = 0;  // what SOURCE could not give (bad sectors), read as zeros
};

// Reads SOURCE (an image file or a block device, opened read-only, of any
// size) once, assigns what it finds to documents, reassembles fragmented
// ones where CRC-32s confirm it, and writes each document's bytes into
// `folder` as "<offset>_<title or kind>.<ext>".
CarveResult CarveSource(const std::string& source, const std::string& folder, const std::atomic<int>& runningFlag,
                        const std::function<void(const CarveProgress&)>& progress = {});

}  // namespace tessary
