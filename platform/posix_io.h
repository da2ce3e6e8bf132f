// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessary {

// Owns a file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Reads up to `size` bytes at `offset`, retrying short reads; returns the
// bytes read (fewer at the end of the file), or -1 on an error.
long long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// The size of the file open at `fd`; 0 when it cannot be told.
std::uint64_t FileSizeOf(int fd);

// Writes all of `size` bytes; false on any error (a full disk included).
bool WriteAll(int fd, const void* buffer, std::size_t size);

// The system's text for an errno value.
std::string SystemErrorText(int error);

// Splits a path into its folder and last component ("a/b/c" -> "a/b", "c").
std::pair<std::string, std::string> SplitLastComponent(const std::string& path);

// Writes `data` to `path` through a fresh temporary file in the same folder
// that is renamed over `path` only when complete. Never follows a link at
// `path`. Returns 0 or an errno value.
int WriteFileReplacing(const std::string& path, const void* data, std::size_t size);

}  // namespace tessary

namespace tessary {

// Copies the regular file `from` (a link there is refused) over `to` through
// a temporary file; true when complete.
bool CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace tessary

namespace tessary {

// The names in `folder` but "." and "..", sorted so walks are repeatable;
// empty when it cannot be read.
std::vector<std::string> SortedFolderEntries(const std::string& folder);
// Makes the folder unless it exists; true when a folder (not a link to
// one) stands at `path` afterwards.
bool MakeFolder(const std::string& path, mode_t mode = 0700);
// The same for the folder open at `dirFd`, which stays open.
std::vector<std::string> SortedFolderEntriesAt(int dirFd);

// Every regular file below `folder`, as paths relative to it with "/",
// depth first in name order; links are not followed.
std::vector<std::string> RegularFilesBelow(const std::string& folder);

// `text` with & < > " ' written as character references, for markup.
std::string EscapeMarkup(const std::string& text);

}  // namespace tessary
