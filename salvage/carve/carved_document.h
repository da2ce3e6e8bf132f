// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

// Bytes of a document that lie together in the image.
struct DocumentPiece {
  std::uint64_t fileOffset = 0;   // in the document
  std::uint64_t imageOffset = 0;  // in the image
  std::uint64_t length = 0;
};

// A member a document's central directory or local headers name.
struct PlacedMember {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint64_t fileOffset = 0;  // of its local header, in the document
  std::optional<std::uint64_t> imageOffset;  // where that header was found in the image
  std::uint32_t headerLength = 0;  // of the local header found, name and extra included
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
  std::vector<PlacedMember> members;  // in file order
  std::vector<DocumentPiece> pieces;
  // The block list the file system keeps for a deleted file here: another
  // reading of where the bytes lie, to be weighed against the carve's.
  std::vector<DocumentPiece> fileSystemPieces;
  std::uint64_t length() const { return pieces.empty() ? 0 : pieces.back().fileOffset + pieces.back().length; }
};

// Pieces merged where one continues the other in both the document and the
// image; empty pieces dropped.
std::vector<DocumentPiece> MergedPieces(std::vector<DocumentPiece> pieces);

// The pieces with the document's bytes [from, to) taken from `imageAt` on.
std::vector<DocumentPiece> Remapped(const std::vector<DocumentPiece>& pieces, std::uint64_t from, std::uint64_t to,
                                    std::uint64_t imageAt);

// The document's bytes [from, from + length) as the pieces place them in the
// image open as `fd`; short where the pieces or the image end first.
std::vector<unsigned char> DocumentBytes(const std::vector<DocumentPiece>& pieces, std::uint64_t from,
                                         std::uint64_t length, int fd, std::uint64_t imageLength);

}  // namespace tessary
