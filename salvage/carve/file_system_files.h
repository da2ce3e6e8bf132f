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

struct FileSystemListing {
  std::string type;  // "fat32", "ext4", ... as the tools name it; empty when none was recognised
  std::uint32_t blockSize = 0;
  std::vector<FileSystemFile> files;
};

// The OpenDocument files (by their names' extensions) the file system in
// `source` lists, deleted ones included. Empty when no file system is
// recognised or the tools that read it are not installed.
FileSystemListing ListDocumentFiles(const std::string& source, const std::atomic<int>& runningFlag);

}  // namespace tessary
