// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "salvage/odf/document_kind.h"
#include "salvage/odf/page_layout.h"

namespace tessary {

struct StylesRebuild {
  std::string stylesXml;
  // "page layout 59.4cm x 42cm" when a page layout was rebuilt, "style <name>" for each stand-in.
  std::vector<std::string> fixes;
};

// What content.xml and the rest of styles.xml name that neither defines, put
// into styles.xml so that what survived shows: each missing master page on a
// page layout rebuilt from `clues` (the shapes' extent is read from the
// content here), each missing page layout as that one, and each missing
// style as an empty one of its family. Inserted into `stylesXml` keeping
// every byte it has, or written as a new styles.xml when there is none or it
// holds no root. Nullopt when nothing is missing, or when styles.xml is not
// well-formed and so has no safe place for them.
std::optional<StylesRebuild> RebuildMissingStyles(std::string_view contentXml, const std::string* stylesXml,
                                                  PageClues clues, DocumentKind kind);

}  // namespace tessary
