// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/carve_check.h"

#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix_io.h"
#include "salvage/carve/document_assignment.h"
#include "salvage/carve/fragment_reassembly.h"
#include "salvage/carve/image_survey.h"
#include "salvage/transfer/data_check.h"

namespace {

// Copies the input into an anonymous memory file, surveys it as a disk image, groups the finds
// into documents and tests each one against the input buffer. A failed check throws at once, so a
// run reports the first broken promise and no later one. BrokenCarvePromise catches the throw and
// returns its text, or an empty string when nothing broke.
struct BrokenPromise {
  const char* what;
};

const std::atomic<int> kRunning{1};
constexpr std::uint32_t kCluster = 512;

void CheckPieces(const tessary::CarvedDocument& document) {
  std::uint64_t at = 0;
  for (const tessary::DocumentPiece& piece : document.pieces) {
    // Pieces of 100 and 50 bytes must therefore start at file offsets 0 and 100.
    if (piece.fileOffset != at || piece.length == 0) throw BrokenPromise{"pieces with a gap, an overlap or no bytes"};
    at += piece.length;
  }
}

std::string Bytes(const uint8_t* image, size_t size, const tessary::CarvedDocument& document, std::uint64_t from,
                  std::uint64_t length) {
  std::string bytes;
  for (const tessary::DocumentPiece& piece : document.pieces) {
    // Clips the wanted range to this piece. For 40 bytes from 120 and pieces covering 0-130 and
    // 130-200, the first gives 120-130 and the second 130-160; a piece outside the range gives an
    // empty loop.
    const std::uint64_t first = std::max(from, piece.fileOffset);
    const std::uint64_t end = std::min(from + length, piece.fileOffset + piece.length);
    for (std::uint64_t at = first; at < end; ++at) {
      const std::uint64_t imageAt = piece.imageOffset + (at - piece.fileOffset);
      if (imageAt >= size) throw BrokenPromise{"a reassembled member's bytes outside the image"};
      bytes += static_cast<char>(image[imageAt]);
    }
  }
  return bytes;
}

void CarveOrThrow(const uint8_t* data, size_t size) {
  tessary::UniqueFd image(::memfd_create("image", MFD_CLOEXEC));
  // Failing to set up the memory file says nothing about carving, so it counts as no broken
  // promise.
  if (!image.valid() || !tessary::WriteAll(image.get(), data, size)) return;
  const tessary::ImageSurvey survey = tessary::SurveyImage(image.get(), size, kRunning);
  std::vector<tessary::CarvedDocument> documents = tessary::AssignDocuments(survey);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    tessary::CarvedDocument& document = documents[i];
    if (i > 0 && documents[i - 1].start >= document.start) throw BrokenPromise{"two documents at one start, or out of order"};
    CheckPieces(document);
    for (std::size_t member : tessary::ReassembleFragments(document, image.get(), size, kCluster, kRunning)) {
      const tessary::PlacedMember& m = document.members[member];
      const std::string bytes = Bytes(data, size, document, m.fileOffset + m.headerLength, m.compressedSize);
      const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
      tessary::DataCheck check(m.method == 8, {m.crc32}, nullptr, nullptr, 1);
      // The length is compared as well, since Bytes returns a shorter string when the pieces do
      // not cover the whole member.
      if (bytes.size() != m.compressedSize || !check.Proves({begin, bytes.size()}))
        throw BrokenPromise{"a reassembled member without its CRC-32"};
    }
    // Checked a second time because reassembly gets the document to modify and its pieces must
    // still join up.
    CheckPieces(document);
  }
}

}  // namespace

std::string BrokenCarvePromise(const uint8_t* data, size_t size) {
  try {
    CarveOrThrow(data, size);
  } catch (const BrokenPromise& broken) {
    return broken.what;
  }
  return {};
}
