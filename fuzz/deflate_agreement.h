// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Our Deflate decoder against zlib's inflate on the same bytes, shared by the
// differential fuzz target and the test that replays its findings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessary::fuzz {

// Decodes `data` as a raw Deflate stream with both decoders. They must agree
// on whether it is a valid stream, on the output (up to the fault, for an
// invalid one) and on where a valid stream ends. Returns each disagreement
// seen (empty when they agree).
std::vector<std::string> DeflateDisagreements(const std::uint8_t* data, std::size_t size);

}  // namespace tessary::fuzz
