// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/jobs/job_fixtures.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "jobs/work_area.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

// Helpers with which the job tests set up files, look at the results and get a second opinion from
// outside the program. Archives are checked by running Python's zipfile through the shell and
// comparing its listing with one computed here from the expected names and contents, so both
// functions must keep the same line format. FilePermissionsEnforced lowers two capabilities of a
// root process for its lifetime and raises them again at the end.
void PutFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  WriteFileBytes(path, data);
}

void SetFileTimes(const std::string& path, std::time_t modified, std::time_t accessed) {
  // utimensat takes the access time first and the modification time second, the reverse of this
  // function's parameters.
  timespec times[2] = {{accessed, 0}, {modified, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code given, a folder that cannot be opened yields an empty list instead of an
  // exception. The sort is needed because directory order is unspecified.
  for (auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string MakeFileFolder(const std::vector<std::string>& rowPaths, std::size_t row,
                           const std::map<std::string, std::string>& files) {
  // The root is made first through the work area's own call; otherwise create_directories would
  // make it with default permissions.
  tessary::CreateWorkAreaRoot();
  const std::string folder = tessary::FileFolderPath(rowPaths, row);
  fs::create_directories(folder);
  for (const auto& [name, content] : files) PutFile(folder + "/" + name, content);
  return folder;
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, got);
  int status = ::pclose(pipe);
  // A command ended by a signal gives -1, the same value as when the pipe could not be opened.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting reopened: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string PythonZipListing(const std::string& archivePath) {
  // Without flag bit 0x800 Python decodes a name as cp437, so encoding it back that way recovers
  // the stored bytes. Error output is joined to the listing, so a failed comparison shows the
  // reason.
  const char* script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print('ok' if z.testzip() is None else 'bad')\n"
      "for i in z.infolist():\n"
      "    raw = i.filename.encode('cp437') if not i.flag_bits & 0x800 else i.filename.encode()\n"
      "    print(raw.hex(), '%08x' % i.CRC, i.file_size)\n";
  return RunCommand("python3 -c " + ShellQuoted(script) + " " + ShellQuoted(archivePath) + " 2>&1").out;
}

std::string ExpectedZipListing(const std::vector<std::pair<std::string, std::string>>& nameAndContent) {
  std::string listing = "ok\n";
  for (const auto& [name, content] : nameAndContent) {
    std::string hex;
    // Taking the characters as unsigned keeps a byte such as C3 at two digits; sign-extended, it
    // would not fit the buffer.
    for (unsigned char c : name) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", c);
      hex += digits;
    }
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(content));
    listing += hex + " " + crc + " " + std::to_string(content.size()) + "\n";
  }
  return listing;
}

namespace {

// The current sets are read first so that the other capabilities stay as they are. Just the
// effective bits change; the permitted ones remain, which is what allows them to be raised again.
// The system call acts on the calling thread, so restore on the same one.
bool SetFileAccessOverride(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    const std::uint32_t bit = 1u << (cap % 32);
    if (on) data[cap / 32].effective |= data[cap / 32].permitted & bit;
    else data[cap / 32].effective &= ~bit;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

FilePermissionsEnforced::FilePermissionsEnforced() {
  // Any other user is taken to be bound by the permission bits already, so nothing is changed and
  // the destructor has nothing to restore.
  if (::geteuid() != 0) {
    ok_ = true;
    return;
  }
  ok_ = changed_ = SetFileAccessOverride(false);
}

FilePermissionsEnforced::~FilePermissionsEnforced() {
  if (changed_) SetFileAccessOverride(true);
}
