// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "salvage/picture/partial_picture.h"

namespace tessary {

// What decoding a PNG took at most: every byte libpng allocated, the image
// held beside it and the picture written, counted together.
struct PngCost {
  std::size_t peakBytes = 0;
};

// The width and height a PNG's header (IHDR) gives, its CRC-32 unchecked;
// nullopt when `bytes` do not open with a PNG's signature and header.
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::optional<PngSize> PngHeaderSize(std::string_view bytes);

// A damaged PNG's rows before its damage, as a non-interlaced RGBA PNG (16
// bits a sample when the original had 16) of the original's width and
// height, the rest transparent. The damage starts where the data ends, at
// the first chunk whose framing breaks, or inside the first critical chunk
// whose CRC-32 fails: at a wiped stretch there, at the one flipped bit its
// CRC-32 points to, else at the chunk's start. Only the bytes before it
// reach libpng. An ancillary chunk whose CRC-32 fails is left out. An
// interlaced PNG keeps the pixels of its passes before the damage.
std::optional<PartialPicture> PngBeforeDamage(std::string_view bytes, const PictureLimits& limits = {},
                                              PngCost* cost = nullptr);

}  // namespace tessary
