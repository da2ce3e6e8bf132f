// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/private_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tessary {
namespace {

std::string TemporaryBase() {
  const char* tmpdir = ::getenv("TMPDIR");
  // An unset, empty or relative TMPDIR falls back to /tmp, so the folder never depends on the
  // working directory.
  std::string base = (tmpdir && *tmpdir == '/') ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// lstat looks at a link itself, so one fails the folder test even when it points to a folder of
// ours.
bool IsOurPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // Access for group or others is taken away rather than refused: 0755 becomes 0700.
  if ((st.st_mode & 077) != 0) return ::chmod(path.c_str(), 0700) == 0;
  return true;
}

}  // namespace

std::optional<std::string> PrivateFolder() {
  std::string path = TemporaryBase() + "/tessary-" + std::to_string(::getuid());
  // A folder left by an earlier run is no failure here; the check below decides about it.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!IsOurPrivateFolder(path)) return std::nullopt;
  return path;
}

}  // namespace tessary
