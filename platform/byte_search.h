// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>

namespace tessary {

// First place in `haystack` where the `needleSize` bytes of `needle` begin,
// or nullptr. Meant for short needles such as ZIP signatures, at the speed of
// reading memory.
const unsigned char* FindBytes(const unsigned char* haystack, std::size_t size, const unsigned char* needle,
                               std::size_t needleSize);

}  // namespace tessary
