// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/carve/carved_document.h"

#include <algorithm>

#include "platform/posix_io.h"

namespace tessary {

// Pieces merged where one continues the other in both the document and the image.
std::vector<DocumentPiece> MergedPieces(std::vector<DocumentPiece> pieces) {
  std::vector<DocumentPiece> merged;
  for (const DocumentPiece& piece : pieces) {
    if (piece.length == 0) continue;
    if (!merged.empty()) {
      DocumentPiece& last = merged.back();
      // Only neighbours are compared, so pieces must come in file order: {0, 100, 10} and {10,
      // 110, 5} become {0, 100, 15}, but {10, 300, 5} would stay apart.
      if (last.fileOffset + last.length == piece.fileOffset && last.imageOffset + last.length == piece.imageOffset) {
        last.length += piece.length;
        continue;
      }
    }
    merged.push_back(piece);
  }
  return merged;
}

// Cuts [from, to) out of each piece it touches, then adds one piece for it: {0, 1000, 100} with
// [40, 60) at 5000 gives {0, 1000, 40}, {40, 5000, 20}, {60, 1060, 40}.
std::vector<DocumentPiece> Remapped(const std::vector<DocumentPiece>& pieces, std::uint64_t from, std::uint64_t to,
                                    std::uint64_t imageAt) {
  std::vector<DocumentPiece> result;
  for (const DocumentPiece& piece : pieces) {
    const std::uint64_t end = piece.fileOffset + piece.length;
    if (end <= from || piece.fileOffset >= to) {
      result.push_back(piece);
      continue;
    }
    if (piece.fileOffset < from) result.push_back({piece.fileOffset, piece.imageOffset, from - piece.fileOffset});
    if (end > to) result.push_back({to, piece.imageOffset + (to - piece.fileOffset), end - to});
  }
  if (to > from) result.push_back({from, imageAt, to - from});
  // The new piece was added last, and MergedPieces needs file order.
  std::sort(result.begin(), result.end(), [](const DocumentPiece& a, const DocumentPiece& b) { return a.fileOffset < b.fileOffset; });
  return MergedPieces(std::move(result));
}

std::vector<unsigned char> DocumentBytes(const std::vector<DocumentPiece>& pieces, std::uint64_t from,
                                         std::uint64_t length, int fd, std::uint64_t imageLength) {
  std::vector<unsigned char> bytes;
  for (const DocumentPiece& piece : pieces) {
    const std::uint64_t end = piece.fileOffset + piece.length;
    if (end <= from || piece.fileOffset >= from + length) continue;
    const std::uint64_t start = std::max(from, piece.fileOffset);
    const std::uint64_t stop = std::min(from + length, end);
    const std::uint64_t imageAt = piece.imageOffset + (start - piece.fileOffset);
    // A gap between pieces ends the result, since byte i returned must be document byte from + i.
    // After a piece clipped at the image's end, the next one stops here too.
    if (imageAt >= imageLength || start != from + bytes.size()) break;
    const std::size_t want = static_cast<std::size_t>(std::min(stop - start, imageLength - imageAt));
    const std::size_t had = bytes.size();
    bytes.resize(had + want);
    // A failed read (-1) counts as no bytes, so callers see a short result, not an error.
    const auto got = static_cast<std::size_t>(std::max(0LL, ReadAt(fd, bytes.data() + had, want, imageAt)));
    bytes.resize(had + got);
    if (got != want) break;
  }
  return bytes;
}

}  // namespace tessary
