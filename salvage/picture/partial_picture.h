// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A damaged picture kept as far as it decodes: the rows (scanlines, scans)
// before its damage, re-encoded as a valid picture of the original's width
// and height. libpng and libjpeg decode and encode; what this folder adds is
// where the damage starts, and each library's error path kept safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// Decoded bytes of a picture member held for this, at most: a larger
// picture keeps today's behaviour (dropped whole when damaged).
inline constexpr std::size_t kMaxHeldPicture = std::size_t{64} << 20;

struct PictureLimits {
  // A header claiming more pixels than this is refused before anything of
  // its size is allocated.
  std::uint64_t maxPixels = std::uint64_t{64} << 20;
  // Bytes the decoding, the image held for an interlaced PNG, the JPEG's
  // coefficients and the re-encoded picture may take.
  std::size_t maxMemory = std::size_t{128} << 20;
};

struct PartialPicture {
  std::string bytes;  // a valid PNG or JPEG of the original's width and height
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // For the report: "the first 120 of 240 rows decoded, the rest left transparent".
  std::string how;
  // Every row decoded and no damage found: the PNG's chunks all prove out
  // to IEND, the JPEG's scans read to EOI without libjpeg finding them corrupt.
  bool whole = false;
};

// Whether `head` (the first bytes of a member, however many) begins, or may
// yet begin, like a PNG (its signature) or a JPEG (SOI and a marker).
bool MayBeginLikePicture(std::string_view head);
// Whether `bytes` begin like a PNG or a JPEG.
bool BeginsLikePicture(std::string_view bytes);

// The picture in `decodedBytes` (a member's bytes as far as they decode) kept
// up to its damage: a PNG's rows before it, the rest transparent (RGBA); a
// JPEG's scanlines before it, the rest mid grey, or for a progressive JPEG
// the scans before it. Nullopt when no row decodes, the bytes are no PNG or
// JPEG, or the picture is larger than `limits` allow.
std::optional<PartialPicture> PictureBeforeDamage(std::string_view decodedBytes, const PictureLimits& limits = {});

// The first run of at least `run` zero bytes in bytes [from, to) of `bytes`:
// a wiped stretch, where compressed data holds none. `to` when none.
std::size_t FirstZeroRun(std::string_view bytes, std::size_t from, std::size_t to, std::size_t run);

}  // namespace tessary
