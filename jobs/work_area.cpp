// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/work_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_io.h"
#include "platform/private_folder.h"

namespace tessary {
namespace {

// Names, creates and clears the folders that runs keep inside the per-user private folder. The
// work area's name is process-wide state, read again whenever a path is built, so changing it
// moves the paths asked for afterwards. Clearing walks the tree by descriptors and falls back to
// paths when descriptors run out; both ways treat a symbolic link as an entry to delete, not a
// folder to enter.
void ClearByPath(const std::string& folder);

// Removes everything below the folder open at `dirFd` (which is `folder`),
// relative to descriptors so that the time stays linear in the depth. Past
// the limit on open descriptors the rest is removed by path.
void ClearAt(int dirFd, const std::string& folder) {
  // This function owns dirFd and closes it at the end, so a caller must not use or close it
  // afterwards.
  for (const auto& name : SortedFolderEntriesAt(dirFd)) {
    // Without flags this removes files and links but fails on a folder, which is then opened,
    // emptied and removed below.
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) continue;
    int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0)
      ClearAt(child, folder + "/" + name);
    else if (errno == EMFILE || errno == ENFILE)
      ClearByPath(folder + "/" + name);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
  ::close(dirFd);
}

void ClearByPath(const std::string& folder) {
  for (const auto& name : SortedFolderEntries(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlink(path.c_str());
      continue;
    }
    ClearByPath(path);
    ::rmdir(path.c_str());
  }
}

std::string PlainFolderName(const std::string& path, std::size_t index) {
  return ListedFileName(path) + std::to_string(index);
}

std::string& WorkAreaName() {
  // A local static is built on first use, so the name exists even for a call made during static
  // initialisation.
  static std::string name = "DwTmp";
  return name;
}

}  // namespace

void SetWorkAreaName(const std::string& name) { WorkAreaName() = name; }

std::string WorkAreaRoot() {
  auto folder = PrivateFolder();
  return folder ? *folder + "/" + WorkAreaName() : std::string();
}

int RemoveStaleFolders(const std::string& prefix) {
  auto folder = PrivateFolder();
  if (!folder) return 0;
  int removed = 0;
  for (const auto& name : SortedFolderEntries(*folder)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // At most nine digits keeps the number within a 32-bit process id. The digit test also
    // separates the prefixes: "Carved-cli-123" read with "Carved-" leaves "cli-123" and is
    // skipped.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // A live process, or one of another user that may not be signalled, keeps its folder.
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = *folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    WipeFolder(path);
    ++removed;
  }
  return removed;
}

bool CreateWorkAreaRoot() {
  std::string root = WorkAreaRoot();
  if (root.empty()) return false;
  struct stat st {};
  if (::lstat(root.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(root.c_str());
  // An existing entry is accepted here, and the lstat after it decides whether it is a real
  // folder.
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
  // With site.odg1 in row 1 and site.odg in row 11, both plain names are "site.odg11", and the
  // rows get "site.odg11~1" and "site.odg11~11".
  do name.append("~").append(std::to_string(index));
  while (std::find(plain.begin(), plain.end(), name) != plain.end());
  return name;
}

std::string FileFolderPath(const std::vector<std::string>& rowPaths, std::size_t index) {
  const std::string root = WorkAreaRoot();
  return root.empty() ? root : root + "/" + FileFolderName(rowPaths, index);
}

void ClearFolderContents(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ClearAt(fd, folder);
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
