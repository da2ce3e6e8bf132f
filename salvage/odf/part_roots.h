// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// A start tag for the root of an XML part whose own the damage took: the
// part's root element (content.xml, styles.xml, meta.xml, settings.xml) with
// a declaration of every namespace the known stretches of its `body` name by
// one of OpenDocument's usual prefixes (the prefixes are free, but every
// writer uses these), and `version` when known. Empty for any other part.
std::string RebuiltRootStartTag(std::string_view partPath, const std::vector<std::string_view>& body,
                                std::string_view version);

}  // namespace tessary
