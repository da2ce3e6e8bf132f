// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string_view>

#include "salvage/picture/partial_picture.h"

namespace tessary {

// A damaged JPEG's scanlines before its damage, as a baseline JPEG of the
// original's width and height whose blocks after the damage are mid grey
// (no coefficient), or, when a later scan of a progressive JPEG is damaged,
// the scans before it. The blocks decoded are kept as they are: libjpeg's
// coefficients are written again, not its pixels. The damage starts where
// the data ends, at a wiped stretch in a scan's data, where the markers'
// framing breaks, or at the iMCU row where libjpeg first finds the data
// corrupt. Nullopt when not one row decodes, the header is no JPEG's, or
// the picture is larger than `limits` allow.
std::optional<PartialPicture> JpegBeforeDamage(std::string_view bytes, const PictureLimits& limits = {});

}  // namespace tessary
