// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace tessary {

// True for names ending in .jpg, .bmp, .png, .gif, .emf or .jpeg, in any case.
bool HasPictureExtension(const std::string& name);

}  // namespace tessary
