// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <cstdint>

#include "salvage/file_salvage.h"

namespace tessary {

// "9 members found: 8 recovered whole, 1 in part, 0 lost."
QString MemberCountsText(const SalvageReport& report);

// Why a file came back only in part, each thing named once: "lost:
// styles.xml; Pictures/a.png lost, a blank picture stands in for it;
// content.xml mended (3 bits corrected, recovered whole)". Empty for a file
// repaired whole; for one in which nothing was found it only says that
// nothing is saved, since the fixes of its package were never kept.
QString OutcomeReasonsText(const SalvageReport& report);

// What was undone or reconciled, one sentence a line: "The file had passed
// through a text-mode transfer; undone.", "content.xml: a duplicated
// 512-byte stretch removed, recovered whole." Empty when nothing was.
QString UndoneText(const SalvageReport& report);

// The members that lie in the bytes from `from` to `to` of the damaged file,
// or the one whose unreadable rest they are: "content.xml", "styles.xml,
// meta.xml and 4 more".
QString StretchMembersText(const SalvageReport& report, std::uint64_t from, std::uint64_t to);

}  // namespace tessary
