// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {


bool IsValidUtf8(std::string_view bytes);

// A member name's bytes as text (UTF-8): taken as they are when they are
// valid UTF-8 (bit 11 set or not: legacy names are rarely valid UTF-8 by
// chance), otherwise widened byte by byte. Bit 11 over bytes that are not
// UTF-8 cannot be honoured, so they are widened too.
std::string MemberNameText(std::string_view bytes);

// True when a name written with these bytes needs bit 11: it is UTF-8 and
// not plain ASCII.
bool NeedsUtf8Flag(std::string_view bytes);

// The UTF-8 name an Info-ZIP Unicode Path extra field (0x7075) in `extra`
// gives, where the field is whole and its CRC-32 matches `rawName`, the name
// it stands for; a field left behind by a later rename does not match.
std::optional<std::string> UnicodePathName(std::string_view extra, std::string_view rawName);

}  // namespace tessary
