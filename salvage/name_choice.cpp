// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/name_choice.h"

#include <algorithm>

#include "salvage/zip/member_name.h"

namespace tessary {
namespace {

// Settles which name each record carries, in two passes that share one set of taken names. The
// first takes a record's other name when that is listed and free; the second matches names still
// unlisted to free listed names at most this many bytes away. A note is written for each rename.
constexpr std::size_t kMostBytesChanged = 2;

bool FewBytesApart(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a == b) return false;
  std::size_t apart = 0;
  // Stops counting at the third difference.
  for (std::size_t i = 0; i < a.size() && apart <= kMostBytesChanged; ++i) apart += a[i] != b[i] ? 1 : 0;
  return apart <= kMostBytesChanged;
}

void Rename(EntryRecord& record, const std::string& name) {
  record.rawName = name;
  record.path = MemberNameText(name);
  std::replace(record.path.begin(), record.path.end(), '/', '\\');
}

}  // namespace

std::vector<std::string> ChooseNames(std::vector<EntryRecord>& records, const std::set<std::string>& listed) {
  std::vector<std::string> notes(records.size());
  std::set<std::string> taken;
  // Names are gathered before the first rename, so a later record's name also counts as taken.
  for (EntryRecord& record : records) {
    if (record.rawName.empty()) record.rawName = record.path;
    taken.insert(record.rawName);
  }
  for (EntryRecord& record : records) {
    const bool otherFree = record.otherName && !taken.count(*record.otherName);
    if (otherFree && listed.count(*record.otherName) && !listed.count(record.rawName)) {
      // Written before Rename, which overwrites the old name quoted here.
      notes[&record - records.data()] = "named " + *record.otherName + " as another record of it says, not " +
                                        MemberNameText(record.rawName);
      Rename(record, *record.otherName);
      taken.insert(record.rawName);
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    EntryRecord& record = records[i];
    if (listed.count(record.rawName)) continue;
    // The set is sorted, so of several near names the first in byte order wins.
    for (const std::string& name : listed) {
      if (taken.count(name) || !FewBytesApart(name, record.rawName)) continue;
      notes[i] = "named " + name + ", which the package lists and no other member has, not " +
                 MemberNameText(record.rawName);
      Rename(record, name);
      taken.insert(name);
      break;
    }
  }
  return notes;
}

}  // namespace tessary
