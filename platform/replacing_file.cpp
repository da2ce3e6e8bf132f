// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

namespace tessary {
namespace {

constexpr int kNameAttempts = 100;

}  // namespace

std::string ShortTemporaryName(const std::string& folder) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string name = folder + "/.tessary-";
  for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
  return name;
}

ReplacingFile::ReplacingFile(std::string target, int mode, Sync sync) : target_(std::move(target)), sync_(sync) {
  folder_ = SplitLastComponent(target_).first;
  int fd = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd >= 0) {
    fd_.reset(fd);
    return;
  }
  // No unnamed files here (an older kernel, or a file system without them).
  if (!OpenNamed(folder_, mode)) error_ = errno;
}

bool ReplacingFile::OpenNamed(const std::string& folder, int mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = ShortTemporaryName(folder);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd >= 0) {
      fd_.reset(fd);
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Gives the unnamed file a short hidden name, the step before the rename
// (linkat cannot replace an existing target).
int ReplacingFile::LinkUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = ShortTemporaryName(folder_);
    int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc, a name can still be given by the descriptor itself
    // (which needs CAP_DAC_READ_SEARCH).
    if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    if (linked == 0) {
      temporary_ = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

ReplacingFile::~ReplacingFile() {
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

int ReplacingFile::Commit() {
  if (!fd_.valid()) return error_ ? error_ : EBADF;
  if (sync_ == Sync::Yes && ::fsync(fd_.get()) != 0 && errno != EINVAL) return errno;
  if (temporary_.empty()) {
    if (int failed = LinkUnnamed()) return failed;
  }
  if (::close(fd_.release()) != 0) return errno;
  // rename() replaces a link at the target itself, never what it points to.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
  committed_ = true;
  return 0;
}

}  // namespace tessary
