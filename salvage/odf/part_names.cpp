// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/part_names.h"

namespace tessary {

// Answers whether a package path is one of a fixed list of part names, by exact, case-sensitive
// lookup in a set built on first use and never changed.
const std::set<std::string>& DefinedPartNames() {
  static const std::set<std::string> kNames{"mimetype",     "content.xml",  "styles.xml",
                                            "meta.xml",     "settings.xml", "manifest.rdf",
                                            "META-INF/manifest.xml", "Thumbnails/thumbnail.png", "layout-cache"};
  return kNames;
}

bool IsDefinedPartName(std::string_view name) { return DefinedPartNames().count(std::string(name)) != 0; }

}  // namespace tessary
