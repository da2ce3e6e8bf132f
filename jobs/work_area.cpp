#include "jobs/work_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "salvage/posix_io.h"
#include "salvage/private_folder.h"

namespace tessary {
namespace {

// Removes everything below the folder open at `dirFd`.
void ClearAt(int dirFd) {
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const auto& name : names) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) continue;
    int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    ClearAt(child);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(dir);
}

std::string PlainFolderName(const std::string& path, std::size_t index) {
  return ListedFileName(path) + std::to_string(index);
}

std::string& WorkAreaName() {
  static std::string name = "DwTmp";
  return name;
}

}  // namespace

void SetWorkAreaName(const std::string& name) { WorkAreaName() = name; }

std::string WorkAreaRoot() {
  auto folder = PrivateFolder();
  return folder ? *folder + "/" + WorkAreaName() : std::string();
}

bool CreateWorkAreaRoot() {
  std::string root = WorkAreaRoot();
  if (root.empty()) return false;
  struct stat st {};
  if (::lstat(root.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(root.c_str());
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return ::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ListedFileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::string FileFolderName(const std::vector<std::string>& rowPaths, std::size_t index) {
  std::vector<std::string> plain;
  plain.reserve(rowPaths.size());
  for (std::size_t i = 0; i < rowPaths.size(); ++i) plain.push_back(PlainFolderName(rowPaths[i], i));
  const std::string& mine = plain[index];
  auto clashes = std::count(plain.begin(), plain.end(), mine) > 1;
  if (!clashes) return mine;
  std::string name = mine;
  do name += "~" + std::to_string(index);
  while (std::find(plain.begin(), plain.end(), name) != plain.end());
  return name;
}

std::string FileFolderPath(const std::vector<std::string>& rowPaths, std::size_t index) {
  const std::string root = WorkAreaRoot();
  return root.empty() ? root : root + "/" + FileFolderName(rowPaths, index);
}

void ClearFolderContents(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ClearAt(fd);
}

void WipeFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(folder.c_str());
    return;
  }
  ClearFolderContents(folder);
  ::rmdir(folder.c_str());
}

}  // namespace tessary
