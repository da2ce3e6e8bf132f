// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as a damaged picture's decoded bytes, kept before their
// damage with libpng and libjpeg: no error may escape, nothing may grow past
// the bounds, and what comes back must be a picture of the size its header
// says, which reads again whole.
#include <string_view>

#include "salvage/picture/partial_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Smaller bounds than the salvage's keep each run quick; the same code
  // enforces them.
  tessary::PictureLimits limits;
  limits.maxPixels = 4 << 20;
  limits.maxMemory = 48 << 20;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto picture = tessary::PictureBeforeDamage(bytes, limits);
  if (!picture) return 0;
  if (picture->bytes.size() > limits.maxMemory) __builtin_trap();
  const auto again = tessary::PictureBeforeDamage(picture->bytes, limits);
  if (!again || !again->whole || again->width != picture->width || again->height != picture->height) __builtin_trap();
  return 0;
}
