// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// A start tag for the root of an XML part whose own the damage took: the
// part's root element (content.xml, styles.xml, meta.xml, settings.xml) with
// a declaration of every namespace `body` names by one of OpenDocument's
// usual prefixes (the prefixes are free, but every writer uses these), and
// `version` when known. Empty for any other part.
std::string RebuiltRootStartTag(std::string_view partPath, std::string_view body, std::string_view version);

}  // namespace tessary
