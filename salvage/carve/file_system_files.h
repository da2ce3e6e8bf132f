// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tessary {

// A byte run of a file in the image.
struct FileExtent {
  std::uint64_t offset = 0;  // in the image
  std::uint64_t length = 0;
};

// A file the image's file system lists, with where its bytes lie.
struct FileSystemFile {
  std::string name;  // its path inside the file system, "/" separated
  bool deleted = false;
  std::uint64_t size = 0;
  std::vector<FileExtent> extents;  // in file order, covering `size` bytes where known
};

// A file system found in the image: where it starts and its cluster size
// (its block size where it has no clusters).
struct ListedVolume {
  std::uint64_t start = 0;
  std::uint32_t blockSize = 0;
  bool operator==(const ListedVolume&) const = default;
};

struct FileSystemListing {
  std::string type;  // the first file system's, "fat32", "ext4", ... as the tools name it; empty when none was recognised
  std::vector<ListedVolume> volumes;
  std::vector<FileSystemFile> files;
};

// The cluster size of the file system that holds image byte `offset` (the
// last one starting at or before it); 0 when none does.
std::uint32_t BlockSizeAt(const FileSystemListing& listing, std::uint64_t offset);

// The OpenDocument files (by their names' extensions) the file system in
// `source` lists, deleted ones included. Empty when no file system is
// recognised or the tools that read it are not installed.
FileSystemListing ListDocumentFiles(const std::string& source, const std::atomic<int>& runningFlag);

}  // namespace tessary
