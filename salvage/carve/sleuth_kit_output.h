// SPDX-License-Identifier: GPL-2.0-or-later
// What the Sleuth Kit's command-line tools print, read into records. The
// tools run as separate programs: their library's licence does not allow
// linking it into this one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "salvage/carve/file_system_files.h"

namespace tessary {

// From `fsstat`.
struct VolumeFacts {
  std::string type;               // lower-case ("fat32", "ext4"); empty when nothing was recognised
  std::uint32_t blockSize = 0;    // the cluster size, else the block size
  std::uint32_t addressUnit = 0;  // bytes per address istat lists: a sector on FAT, else a block or cluster
};
VolumeFacts ParseFsstat(std::string_view text);

// A regular file from `fls -r -p`.
struct ListedFile {
  std::string address;  // of its metadata, as istat takes it ("12", "64-128-2")
  std::string path;
  bool deleted = false;
  bool reallocated = false;  // its metadata has since been given to another file
};
std::vector<ListedFile> ParseFls(std::string_view text);

// A run of consecutive addresses of a file's data.
struct StoredRun {
  std::uint64_t address = 0;
  std::uint64_t length = 0;  // in addresses
  bool hole = false;         // sparse or filler: the bytes lie nowhere in the image
};

struct StoredLayout {
  std::uint64_t size = 0;
  bool storedAsIs = true;  // false when compressed or encrypted
  std::vector<StoredRun> runs;
};

// From `istat -r` for the file listed at `address`: its size and the runs of
// its data (only its data: a file's indirect blocks are left out; on NTFS
// the attribute the address names).
StoredLayout ParseIstat(std::string_view text, std::string_view address);

// The image's byte runs a layout names, in file order, adjacent ones merged,
// cut to its size, and ending at its first hole: past one, the bytes' place in
// the file could no longer be told from the extents alone.
std::vector<FileExtent> ExtentsOf(const StoredLayout& layout, std::uint64_t addressUnit, std::uint64_t volumeStart);

// The byte offsets where the partitions `mmls` lists start.
std::vector<std::uint64_t> ParsePartitionStarts(std::string_view text);

}  // namespace tessary
