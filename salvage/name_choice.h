// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <set>
#include <string>
#include <vector>

#include "salvage/zip/entry_record.h"

namespace tessary {

// Gives each member the name the package's evidence supports, and returns
// per record what the report should say of it (empty where nothing was
// changed). Where two witnesses name the same data differently, the name
// `listed` holds (the manifest's files, the parts OpenDocument defines)
// wins over one it does not. A name no witness supports that is one or two
// bytes from a listed name no other member has is taken for that name: a
// byte changed in a header. Names are never merged: a listed name already
// taken is left alone.
std::vector<std::string> ChooseNames(std::vector<EntryRecord>& records, const std::set<std::string>& listed);

}  // namespace tessary
