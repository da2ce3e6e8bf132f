// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Carves `data` as a disk image and says which promise broke, if one did: a document's
// pieces must lay out its bytes in order without gaps or overlaps, no two
// documents may start at one place, and a member reassembled from fragments
// must really carry its CRC-32 through the pieces it was given.
std::string BrokenCarvePromise(const uint8_t* data, size_t size);
