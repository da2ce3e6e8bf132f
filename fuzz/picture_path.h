// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The preview pane's picture decoding, as the fuzz target and the replay test
// drive it. Returns the broken expectations (empty when all held).

#include <QByteArray>
#include <string>
#include <vector>

namespace tessary::fuzz {

std::vector<std::string> DecodePictureBytes(const QByteArray& bytes);

}  // namespace tessary::fuzz
