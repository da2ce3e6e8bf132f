// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/part_roots.h"

#include <algorithm>
#include <utility>

#include "salvage/odf/odf_namespaces.h"

namespace tessary {
namespace {

// Rebuilds a lost root tag by looking the part's path up in this table, then searching the body
// for each usual prefix followed by a colon. The search is over plain text, not parsed XML, so a
// word in running text can bring in a declaration nothing uses.
constexpr std::pair<std::string_view, std::string_view> kRoots[] = {
    {"content.xml", "office:document-content"},
    {"styles.xml", "office:document-styles"},
    {"meta.xml", "office:document-meta"},
    {"settings.xml", "office:document-settings"},
};

// Whether `body` names something with `prefix`: "<prefix:", " prefix:" or
// "/prefix:" (an end tag).
bool UsesPrefix(std::string_view body, std::string_view prefix) {
  const std::string name = std::string(prefix) + ":";
  for (std::size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
    // A match at the very start of a stretch counts as if "<" stood before it. Elsewhere a
    // delimiter must precede it, so "fo:" within "info:" is passed over.
    const char before = at == 0 ? '<' : body[at - 1];
    if (before == '<' || before == '/' || before == ' ' || before == '\t' || before == '\n' || before == '\r')
      return true;
  }
  return false;
}

}  // namespace

std::string RebuiltRootStartTag(std::string_view partPath, const std::vector<std::string_view>& body,
                                std::string_view version) {
  for (const auto& [path, root] : kRoots) {
    if (partPath != path) continue;
    std::string tag = "<";
    tag += root;
    for (const auto& [prefix, uri] : odf_ns::kUsualPrefixes) {
      const std::string_view used = prefix;  // a lambda may not name a structured binding before C++20's clang 16
      // The office prefix is declared even if the body never uses it, because the root's own name
      // needs it.
      if (used == "office" || std::any_of(body.begin(), body.end(), [used](std::string_view stretch) {
            return UsesPrefix(stretch, used);
          }))
        tag += " xmlns:" + std::string(prefix) + "=\"" + std::string(uri) + "\"";
    }
    if (!version.empty()) tag += " office:version=\"" + std::string(version) + "\"";
    return tag + ">";
  }
  return {};
}

}  // namespace tessary
