// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/picture_path.h"

#include "controls/picture_decoder.h"

namespace tessary::fuzz {

// Decodes the bytes and checks only what was actually drawn: a null image is no finding. The side
// limit depends on whether the bytes look like EMF, and a drawn EMF must also pass the record
// checks.
std::vector<std::string> DecodePictureBytes(const QByteArray& bytes) {
  std::vector<std::string> problems;
  const QImage image = decodePicture(bytes);
  if (image.isNull()) return problems;
  const bool emf = looksLikeEmf(bytes);
  const int side = emf ? kEmfRenderSide : kMaxPictureSide;
  if (image.width() > side || image.height() > side)
    problems.push_back("decoded picture exceeds the size cap: " + std::to_string(image.width()) + "x" +
                       std::to_string(image.height()));
  if (emf && !emfRecordsAreSafe(bytes)) problems.push_back("an EMF failing the record checks was drawn");
  return problems;
}

}  // namespace tessary::fuzz
