// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/picture/partial_picture.h"

#include <algorithm>

#include "salvage/picture/partial_jpeg.h"
#include "salvage/picture/partial_png.h"

namespace tessary {
namespace {

// Tells PNG and JPEG apart by their leading bytes and hands a damaged picture to the matching
// decoder. Both prefix tests and that dispatch share the two signatures here. The zero-run scan
// stands apart: the PNG side calls it to find where an IDAT chunk's damage starts.
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegStart("\xff\xd8\xff", 3);

}  // namespace

bool MayBeginLikePicture(std::string_view head) {
  // Only the length both have is compared, so a head of just FF D8 passes, and so does an empty
  // one.
  for (std::string_view start : {kPngSignature, kJpegStart})
    if (start.substr(0, std::min(head.size(), start.size())) == head.substr(0, std::min(head.size(), start.size())))
      return true;
  return false;
}

bool BeginsLikePicture(std::string_view bytes) {
  return bytes.starts_with(kPngSignature) || bytes.starts_with(kJpegStart);
}

std::optional<PartialPicture> PictureBeforeDamage(std::string_view decodedBytes, const PictureLimits& limits) {
  if (decodedBytes.starts_with(kPngSignature)) return PngBeforeDamage(decodedBytes, limits);
  if (decodedBytes.starts_with(kJpegStart)) return JpegBeforeDamage(decodedBytes, limits);
  return std::nullopt;
}

std::size_t FirstZeroRun(std::string_view bytes, std::size_t from, std::size_t to, std::size_t run) {
  // With no run found, the result is this clamped end, which may be less than the `to` passed in.
  to = std::min(to, bytes.size());
  for (std::size_t i = from; i < to;) {
    if (bytes[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < to && bytes[j] == 0) ++j;
    // Zeros past `to` don't count: with `run` 16, ten zeros up to `to` are no match even if more
    // follow.
    if (j - i >= run) return i;
    i = j;
  }
  return to;
}

}  // namespace tessary
