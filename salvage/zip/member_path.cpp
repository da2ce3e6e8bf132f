// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/zip/member_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/posix_io.h"

namespace tessary {

namespace {

// Another system's unzip would read "\\" as a folder separator and a
// leading "C:" as a drive; spelt as %5C and %3A, such a name keeps its own
// place and stays apart from every other.
std::string SafeSpelling(const std::string& component, bool first) {
  std::string spelt;
  for (std::size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    const bool drive = first && i == 1 && c == ':';
    if (c == '\\') spelt += "%5C";
    else if (drive) spelt += "%3A";
    else spelt += c;
  }
  return spelt;
}

}  // namespace

std::optional<std::vector<std::string>> SafeMemberComponents(const std::string& memberPath) {
  std::vector<std::string> parts;
  std::string current;
  auto finish = [&]() {
    if (current == "..") parts.push_back(current);
    else if (!current.empty() && current != ".") parts.push_back(SafeSpelling(current, parts.empty()));
    current.clear();
  };
  for (char c : memberPath) {
    if (c == '/') finish();
    else current += c;
  }
  finish();
  for (const auto& part : parts)
    if (part == "..") return std::nullopt;
  if (parts.empty()) return std::nullopt;
  return parts;
}

std::optional<std::string> MakeMemberFolders(SalvageView& view, const std::string& fileFolder,
                                             const std::string& memberPath, bool& failureShown) {
  auto parts = SafeMemberComponents(memberPath);
  if (!parts) return std::nullopt;
  std::string path = fileFolder;
  if (path.empty() || path.back() != '/') path += '/';
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    path += (*parts)[i];
    struct stat st {};
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      // One message per file: a hostile archive may name thousands of folders.
      if (!std::exchange(failureShown, true)) view.ShowMessage(SystemErrorText(errno), MessageStyle::Notice, false);
      return std::nullopt;
    } else if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      // Another member (or a link) already holds the folder's name: like any
      // "already exists" this is silent, and the members below it are lost.
      return std::nullopt;
    }
    path += '/';
  }
  return path + parts->back();
}

}  // namespace tessary
