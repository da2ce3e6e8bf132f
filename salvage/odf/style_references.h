// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <compare>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tessary {

// A style by its family ("graphic", "paragraph", ... as style:family gives
// it, or one of the families below) and its name.
struct StyleKey {
  std::string family;
  std::string name;
  auto operator<=>(const StyleKey&) const = default;
};

inline constexpr std::string_view kMasterPageFamily = "master-page";
inline constexpr std::string_view kPageLayoutFamily = "page-layout";
inline constexpr std::string_view kListFamily = "list";

// Where a style must be for the element naming it to find it: a common
// style serves the whole document; a master page sees only the automatic
// styles of styles.xml.
enum class StylePlace { Common, Automatic };

struct StyleNames {
  std::set<StyleKey> defined;
  std::map<StyleKey, StylePlace> named;
};

// Adds the styles, list styles, page layouts and master pages `partXml`
// defines and those its elements name, as far as the part reads.
void CollectStyleNames(std::string_view partXml, StyleNames& names);

}  // namespace tessary
