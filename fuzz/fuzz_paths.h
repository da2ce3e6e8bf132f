// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The engine paths the fuzz targets drive, shared with the tests that replay
// what the fuzzers found. Each returns the broken expectations it saw (empty
// when all held); a crash or a sanitizer report is a finding of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessary::fuzz {

// Makes `root` (created when missing) the temporary folder of this process,
// so that the engine's private folder and scratch files land inside it.
void UseSandbox(const std::string& root);

// Writes `bytes` to a file below `root`, scans it, salvages it into a fresh
// folder, completes the package and wipes everything again.
std::vector<std::string> SalvageBytes(const std::uint8_t* data, std::size_t size, const std::string& root);

// As SalvageBytes, then rebuilds the salvaged folder into an archive and
// scans that archive again: it must give back every member written, in
// order, with its sizes and CRC-32.
std::vector<std::string> SalvageAndRebuildBytes(const std::uint8_t* data, std::size_t size, const std::string& root);

// The same without the file system: the bytes are salvaged into memory,
// rebuilt into an archive in memory and scanned again.
std::vector<std::string> SalvageAndRebuildInMemory(const std::uint8_t* data, std::size_t size);

}  // namespace tessary::fuzz
