// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "salvage/transfer/data_check.h"
#include "salvage/transfer/stretch_search.h"

namespace tessary {

// Data `missing` bytes shorter than a witness says, in a file a text-mode
// transfer may have sent with its CR LF pairs turned into LF: puts a CR
// back before `missing` of its LF bytes. Deflate data is mended in stream
// order, each CR put back before the LF that lets decoding go on furthest
// past where it first goes wrong; stored data has every choice of one or
// two LF bytes tried by its CRC-32 alone.
std::optional<RestoredData> RestoreLostCrs(std::span<const std::uint8_t> data, std::size_t missing, DataCheck& check);

}  // namespace tessary
