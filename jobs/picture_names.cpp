// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/picture_names.h"

#include <algorithm>
#include <cctype>

namespace tessary {

// Compares the lowercased text after the last dot with a fixed list, so "a.b.PNG" matches. Taking
// unsigned char keeps std::tolower defined for bytes above 127.
bool HasPictureExtension(const std::string& name) {
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* picture : {"jpg", "bmp", "png", "gif", "emf", "jpeg"})
    if (ext == picture) return true;
  return false;
}

}  // namespace tessary
