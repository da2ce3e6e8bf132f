// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

// Writes `data` at `path`, creating the folders above it.
void PutFile(const std::string& path, const std::string& data);

// Sets a file's last-write and last-access times (seconds since 1970, UTC).
void SetFileTimes(const std::string& path, std::time_t modified, std::time_t accessed);

// The names directly inside `folder` (files, folders, hidden ones too), sorted.
std::vector<std::string> NamesIn(const std::string& folder);

// Fills row `row`'s file folder in the work area (creating the root) with
// `files` (relative path -> content); returns the folder.
std::string MakeFileFolder(const std::vector<std::string>& rowPaths, std::size_t row,
                           const std::map<std::string, std::string>& files);

struct CommandResult {
  int exitCode = -1;
  std::string out;
};
// Runs `command` through the shell and returns its exit code and standard output.
CommandResult RunCommand(const std::string& command);

// `text` quoted for the shell.
std::string ShellQuoted(const std::string& text);

// What Python's zipfile makes of the archive: "ok" when testzip finds every
// CRC-32 right, then one line per member "name crc32 size" (name in hex).
std::string PythonZipListing(const std::string& archivePath);

// The same listing made from the files themselves (for comparison).
std::string ExpectedZipListing(const std::vector<std::pair<std::string, std::string>>& nameAndContent);

// While alive, the process reads and writes files by their permission bits
// even as root (the capabilities that override them are set aside), so a
// file of mode 0 is unreadable.
class FilePermissionsEnforced {
 public:
  FilePermissionsEnforced();
  ~FilePermissionsEnforced();
  FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
  FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  bool changed_ = false;
};
