// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary {

// Bytes of a document that lie together in the image.
struct DocumentPiece {
  std::uint64_t fileOffset = 0;   // in the document
  std::uint64_t imageOffset = 0;  // in the image
  std::uint64_t length = 0;
};

// Where a document's bytes come from.
enum class DocumentOrigin {
  FileSystem,  // a file the image's file system lists, live or deleted
  Directory,   // carved, its central directory found
  Records,     // carved from its local headers alone
};

// One document found in an image: its bytes in file order as pieces of the
// image (one piece when it lies in one run).
struct CarvedDocument {
  std::uint64_t start = 0;  // image offset of its first byte
  std::string mediaType;    // from its mimetype member; empty when that is gone
  DocumentOrigin origin = DocumentOrigin::Records;
  std::string fileSystemName;  // the name the file system gives it, if any
  bool deleted = false;        // the file system lists it as deleted
  std::vector<DocumentPiece> pieces;
  std::uint64_t length() const { return pieces.empty() ? 0 : pieces.back().fileOffset + pieces.back().length; }
};

}  // namespace tessary
