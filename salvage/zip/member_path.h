// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "salvage/salvage_view.h"

namespace tessary {

// The longest entry name, in bytes with "/" separators, a rebuilt archive
// takes; a longer member cannot be saved.
inline constexpr std::size_t kMaxMemberNameBytes = 259;

// Whether the name holds a character that may be spelt otherwise when
// written (see SafeMemberComponents), for the report to say so.
bool SpeltSafely(const std::string& memberPath);

// The folder-relative components a member name (with "/" between folders,
// as ZIP has it) may safely take: empty and "." components vanish (so a
// leading separator cannot make the name absolute). A name that is no UTF-8
// becomes its text (see MemberNameText); "\", control characters and a ":"
// in the first component are spelt %XX; every other character stays, so
// that names that differ stay apart. Nullopt when the name has a ".."
// component or nothing is left.
std::optional<std::vector<std::string>> SafeMemberComponents(const std::string& memberPath);

// Creates the member's folders below `fileFolder` and returns its output
// path, or nullopt when the member must be skipped (also, silently, when a
// file or a link holds one of its folders' names). The first folder that
// cannot be made for any other reason ends the walk and is reported with the
// system's error text, unless `failureShown` says a message went out already
// (it is then set).
std::optional<std::string> MakeMemberFolders(SalvageView& view, const std::string& fileFolder,
                                             const std::string& memberPath, bool& failureShown);

}  // namespace tessary
