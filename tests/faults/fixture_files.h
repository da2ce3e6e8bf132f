// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The inputs the fuzzers found, kept as regression fixtures.

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace faults {

inline std::vector<std::string> FixtureFiles(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
    ::closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string FixtureName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::replace_if(name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
  return name;
}

}  // namespace faults
