// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/replacing_file.h"

namespace tessary {

// Wraps POSIX file and folder calls: reads and writes that carry on after short transfers and
// EINTR, file replacement through ReplacingFile, and sorted listings. Descriptors from open and
// openat are held in UniqueFd, so early returns close them too. The replacing functions write all
// the data first and call Commit last. RegularFilesBelow hands the top folder to CollectFiles,
// which lists it, records regular files and calls itself for each subfolder.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

// A negative value means nothing is held. Passing the descriptor already held would close it and
// then keep its number.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// A failed fstat gives 0 as well, so callers cannot tell it from an empty file.
std::uint64_t FileSizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Uses pread, so the descriptor's own position stays put. A count below `size` means the file
// ended; an error gives -1 even if some bytes had already arrived.
long long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

bool WriteAll(int fd, const void* buffer, std::size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t put = ::write(fd, in, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero return sets no errno and would keep the loop spinning, so it becomes an error that
    // callers can read from errno.
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    in += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

std::string SystemErrorText(int error) { return std::system_category().message(error); }

// "a/b" gives "a" and "b", "b" gives "." and "b", "/b" gives "/" and "b", and "a/" gives "a" and
// an empty name.
std::pair<std::string, std::string> SplitLastComponent(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

int WriteFileReplacing(const std::string& path, const void* data, std::size_t size) {
  ReplacingFile file(path);
  if (!file.ok()) return file.error();
  // errno is copied into the return value before `file` is destroyed, so its cleanup cannot change
  // the result.
  if (!WriteAll(file.fd(), data, size)) return errno;
  return file.Commit();
}

}  // namespace tessary

namespace tessary {

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!source.valid()) return false;
  ReplacingFile target(to, 0666);
  if (!target.ok()) return false;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(source.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (!WriteAll(target.fd(), buffer, static_cast<std::size_t>(got))) return false;
  }
  return target.Commit() == 0;
}

}  // namespace tessary

namespace tessary {

namespace {

// Reads and closes `dir`; null gives an empty listing.
std::vector<std::string> SortedEntriesOf(DIR* dir) {
  std::vector<std::string> names;
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// An existing folder counts as success and keeps its mode. lstat does not follow links, so a link
// to a folder is refused.
bool MakeFolder(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> SortedFolderEntries(const std::string& folder) {
  return SortedEntriesOf(::opendir(folder.c_str()));
}

// closedir also closes the descriptor given to fdopendir, so a duplicate is listed and dirFd stays
// usable for fstatat and openat. Both share one read position: a second listing from dirFd would
// start where this one ended.
std::vector<std::string> SortedFolderEntriesAt(int dirFd) {
  int listing = ::dup(dirFd);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir && listing >= 0) ::close(listing);
  return SortedEntriesOf(dir);
}

namespace {

// Each folder is opened relative to its parent's descriptor, so the time
// stays linear in the depth; links are never followed. Past the limit on
// open descriptors the walk goes on by path.
void CollectFiles(const std::string& folder, int dirFd, const std::string& prefix, std::vector<std::string>& out) {
  const auto names = dirFd >= 0 ? SortedFolderEntriesAt(dirFd) : SortedFolderEntries(folder);
  for (const auto& name : names) {
    const std::string full = folder + "/" + name;
    struct stat st {};
    const int found = dirFd >= 0 ? ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) : ::lstat(full.c_str(), &st);
    if (found != 0) continue;
    if (S_ISREG(st.st_mode)) out.push_back(prefix + name);
    if (!S_ISDIR(st.st_mode)) continue;
    // Stays open until the subfolder's walk returns, so nesting depth counts towards the
    // descriptor limit. If openat fails, the negative value makes the next level list by `full`.
    UniqueFd child(dirFd >= 0 ? ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    CollectFiles(full, child.get(), prefix + name + "/", out);
  }
}

}  // namespace

// Paths are relative to `folder`. Names are sorted within each folder, not as whole paths: "a/x"
// comes before "a.txt", because "a" sorts before "a.txt".
std::vector<std::string> RegularFilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  CollectFiles(folder, top.get(), "", files);
  return files;
}

// Works in one pass, so the ampersands it adds are not escaped again, but text that is already
// escaped will be.
std::string EscapeMarkup(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace tessary
