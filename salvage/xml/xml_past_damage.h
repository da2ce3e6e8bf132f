// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "salvage/deflate/gapped_bytes.h"

namespace tessary {

// Rebuilds an XML part decoded through damage. Keeps the well-formed head up
// to the first unknown byte, then takes from the known stretches after the
// damage every whole element that parses, and puts it back inside the head's
// open element that the stretch's own end tags name. Where those end tags
// close containers whose start tags the damage took (the document body, the
// drawing), the containers are opened again with bare start tags. Elements
// a later damage cuts keep their start tags and the whole children before
// it, where the stretch shows their level; other elements the damage cut
// into are left out whole. Where the damage took the root's start tag, one
// is rebuilt for `partPath` (an OpenDocument part named at the package's
// top) in its place. Character data the known stretches hold whole that no
// element carried back is kept at the end of the body (on pages or in a
// table of their own in a drawing, presentation or spreadsheet); how many
// pieces goes to `textApart`. Nullopt when nothing past the head comes back
// or the result would not be well-formed.
std::optional<std::string> RecoverXmlPastDamage(const GappedBytes& part, std::string_view partPath = {},
                                                std::size_t* textApart = nullptr);

}  // namespace tessary
