// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "salvage/carve/carved_document.h"

namespace tessary {

// Checks each member a document's central directory names against its
// CRC-32 where its data lies. Where the data runs into another file's
// cluster, the member's continuation is looked for at cluster boundaries:
// first where later members and the directory place it, then at every
// boundary near the break. Only a continuation that makes the CRC-32 come
// out is taken; otherwise the member is left as it lies, to be read up to
// the damage. Returns the members (their indexes) that were reassembled.
std::vector<std::size_t> ReassembleFragments(CarvedDocument& document, int fd, std::uint64_t imageLength, std::uint32_t clusterSize,
                        const std::atomic<int>& runningFlag);

// How many of the members the document's directory or headers list come
// out whole (their CRC-32) when its bytes are read through `pieces`.
std::size_t ProvenMembers(const CarvedDocument& document, const std::vector<DocumentPiece>& pieces, int fd,
                          std::uint64_t imageLength);

// The cluster size where the image's file system does not declare one: the
// largest power of two, from 512 bytes to 64 KiB, that three in four of the
// documents' starts are multiples of (files start at clusters); 512 when
// they follow none.
std::uint32_t InferredClusterSize(const std::vector<CarvedDocument>& documents);

}  // namespace tessary
