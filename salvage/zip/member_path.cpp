// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/zip/member_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/posix_io.h"
#include "salvage/zip/member_name.h"

namespace tessary {

namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string Escaped(char c) {
  static const char kDigits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  return {'%', kDigits[byte >> 4], kDigits[byte & 15]};
}

// Another system's unzip would read "\\" as a folder separator and a
// leading "C:" as a drive; LibreOffice reads a first component with a ":"
// as a URL's scheme, and refuses a package holding a name with a control
// character. Spelt as %5C, %3A and %XX, such a name keeps its own place
// and stays apart from every other.
std::string SafeSpelling(const std::string& component, bool first) {
  std::string spelt;
  for (std::size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    const bool scheme = first && c == ':';
    spelt += c == '\\' || scheme || IsControl(c) ? Escaped(c) : std::string(1, c);
  }
  return spelt;
}

}  // namespace

bool SpeltSafely(const std::string& memberPath) {
  return !IsValidUtf8(memberPath) || std::any_of(memberPath.begin(), memberPath.end(), [](char c) { return c == '\\' || c == ':' || IsControl(c); });
}

std::optional<std::vector<std::string>> SafeMemberComponents(const std::string& rawPath) {
  // An OpenDocument package's names are UTF-8, and its manifest must name
  // each member as the archive does: a name in another encoding is written
  // as its text.
  const std::string memberPath = MemberNameText(rawPath);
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
