// SPDX-License-Identifier: GPL-2.0-or-later
#include "fault_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "tests/support/zip_builder.h"
#include "jobs/repair_run.h"
#include "jobs/save_run.h"
#include "jobs/work_area.h"
#include "platform/posix_io.h"

namespace faults {

namespace {

constexpr int kUnavailable = 77;

void ListInto(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>& out) {
  for (const auto& name : tessary::SortedFolderEntries(folder)) {
    const std::string full = folder + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      std::string target(4096, '\0');  // on the heap: member folders nest two thousand deep
      ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
      target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      out[prefix + name] = "<link> " + target;
    } else if (S_ISDIR(st.st_mode)) {
      out[prefix + name] = "<dir>";
      ListInto(full, prefix + name + "/", out);
    } else {
      out[prefix + name] = ReadFileBytes(full);
    }
  }
}

}  // namespace

Sandbox::Sandbox() {
  char pattern[] = "/tmp/tessary-faults-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  const char* old = ::getenv("TMPDIR");
  hadTmpdir_ = old != nullptr;
  if (old) oldTmpdir_ = old;
  ::setenv("TMPDIR", Folder("tmp").c_str(), 1);
}

Sandbox::~Sandbox() {
  if (hadTmpdir_) ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ::chmod(root_.c_str(), 0700);
  tessary::WipeFolder(root_);
}

std::string Sandbox::Folder(const std::string& relative) const {
  const std::string path = Path(relative);
  ::mkdir(path.c_str(), 0755);
  return path;
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  ListInto(folder, "", entries);
  return entries;
}

bool IsSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string NoiseBytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (auto& c : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

std::string SmallDrawing(int mark) {
  const std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content><!-- " +
                              std::string(2000, static_cast<char>('a' + mark % 26)) + " --></office:document-content>";
  return ZipBuilder()
      .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
      .Deflated("content.xml", content)
      .Stored("Pictures/mark.png", NoiseBytes(600, static_cast<unsigned>(mark)))
      .Manifest({"content.xml", "Pictures/mark.png"})
      .bytes();
}

void RepairAndSave(RecordingView& view) {
  std::atomic<int> running{1};
  tessary::WipeFolder(tessary::WorkAreaRoot());
  tessary::RepairRun(view, running);
  running.store(1);
  tessary::SaveRun(view, running);
}

CliResult RunCli(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                 const std::function<void(pid_t)>& watch) {
  char outName[] = "/tmp/tessary-cli-out-XXXXXX";
  char errName[] = "/tmp/tessary-cli-err-XXXXXX";
  const int outFd = ::mkstemp(outName), errFd = ::mkstemp(errName);
  std::vector<std::string> argv{TESSARY_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> rawArgv;
  for (auto& arg : argv) rawArgv.push_back(arg.data());
  rawArgv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    if (prepare && !prepare()) ::_exit(kUnavailable);
    ::execv(rawArgv[0], rawArgv.data());
    ::_exit(127);
  }
  if (watch) watch(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(outFd);
  ::close(errFd);
  CliResult result;
  result.out = ReadFileBytes(outName);
  result.err = ReadFileBytes(errName);
  ::unlink(outName);
  ::unlink(errName);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.unavailable = result.exitCode == kUnavailable;
  return result;
}

bool MakeReadOnlyInChild(const std::string& folder) {
  if (::geteuid() != 0) return ::chmod(folder.c_str(), 0555) == 0;
  return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace faults
