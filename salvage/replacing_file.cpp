/*
 * Puts new contents in place of a file in one step. The constructor creates the temporary file,
 * the caller writes through its descriptor, and Commit() comes last; failures are kept or returned
 * as errno values.
 */
#include "salvage/replacing_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tessary {

ReplacingFile::ReplacingFile(std::string target, int mode, Sync sync)
    : target_(std::move(target)), sync_(sync) {
  auto [folder, name] = SplitLastComponent(target_);
  // Staying in the target's folder keeps the later rename() within one file system, which it
  // cannot cross. Folder "a" and name "b" give "a/.b.XXXXXX".
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  fd_.reset(fd);
  temporary_ = buffer.data();
  ::fchmod(fd, static_cast<mode_t>(mode));
}

ReplacingFile::~ReplacingFile() {
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

int ReplacingFile::Commit() {
  if (!fd_.valid()) return error_ ? error_ : EBADF;
  // fsync() gives EINVAL for a descriptor that does not support syncing, so that alone does not
  // stop the commit.
  if (sync_ == Sync::Yes && ::fsync(fd_.get()) != 0 && errno != EINVAL) return errno;
  if (::close(fd_.release()) != 0) return errno;
  // rename() replaces a link at the target itself, never what it points to.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
  committed_ = true;
  return 0;
}

}  // namespace tessary
