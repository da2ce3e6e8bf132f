// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tessary {

// Whether `name` (with "/" between folders) is a part OpenDocument itself
// names: the mimetype, the XML parts, the manifest, the thumbnail.
bool IsDefinedPartName(std::string_view name);
const std::set<std::string>& DefinedPartNames();

}  // namespace tessary
