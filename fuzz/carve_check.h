// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// Carves `data` as a disk image. False when a promise breaks: a document's
// pieces must lay out its bytes in order without gaps or overlaps, no two
// documents may start at one place, and a member reassembled from fragments
// must really carry its CRC-32 through the pieces it was given.
bool CarveKeepsItsPromises(const uint8_t* data, size_t size);
