// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "salvage/transfer/data_check.h"

namespace tessary {

// A member's data with what a disk or a transfer did to it undone, proven
// by a CRC-32 a witness recorded.
struct RestoredData {
  std::vector<std::uint8_t> data;  // as the archive held it
  std::string how;                 // "a duplicated 512-byte stretch removed"
};

// Data longer than a witness says by `extra` bytes: a stretch was put in (a
// disk sector written twice, a sector of another file). Tries taking out a
// stretch that repeats the bytes just before it first, then, for Deflate
// data, a stretch starting at a sector boundary of the file (`fileOffset`
// is where `data` lies in it) shortly before decoding goes wrong, or for
// stored data, a stretch anywhere.
std::optional<RestoredData> RemoveInsertedStretch(std::span<const std::uint8_t> data, std::size_t extra,
                                                  std::uint64_t fileOffset, DataCheck& check);

}  // namespace tessary
