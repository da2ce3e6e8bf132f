// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/carve/directory_records.h"

#include <algorithm>
#include <set>

namespace tessary {
namespace {

constexpr std::uint64_t kEndRecord = 22;

std::uint64_t RecordEnd(const SurveyedDirectoryRecord& record) { return record.offset + record.length; }

// The offset in (from, to] with the most trailing zero bits: where a
// cluster boundary that cut a record most likely lies.
std::uint64_t MostAlignedIn(std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t alignment = std::uint64_t{1} << 40; alignment > 1; alignment >>= 1) {
    const std::uint64_t candidate = to - to % alignment;
    if (candidate > from) return candidate;
  }
  return to;
}

}  // namespace

DirectoryRecords::DirectoryRecords(const ImageSurvey& survey) : survey_(survey) {
  std::set<std::uint64_t> endOffsets;
  for (const SurveyedEnd& end : survey.ends) endOffsets.insert(end.offset);
  const auto& records = survey.directory;
  for (std::size_t first = 0; first < records.size();) {
    std::size_t last = first;
    while (last + 1 < records.size() && RecordEnd(records[last]) == records[last + 1].offset) ++last;
    // A run that ends at an end record is that directory's own; only the others may be its first part.
    if (!endOffsets.count(RecordEnd(records[last]))) runsBySize_.emplace(last - first + 1, Run{first, last});
    first = last + 1;
  }
}

std::vector<const SurveyedDirectoryRecord*> DirectoryRecords::RunEndingAt(std::uint64_t offset) const {
  const auto& records = survey_.directory;
  auto it = std::lower_bound(records.begin(), records.end(), offset,
                             [](const SurveyedDirectoryRecord& r, std::uint64_t at) { return r.offset < at; });
  std::vector<const SurveyedDirectoryRecord*> run;
  for (std::uint64_t cursor = offset; it != records.begin();) {
    --it;
    if (RecordEnd(*it) != cursor) break;
    run.insert(run.begin(), &*it);
    cursor = it->offset;
  }
  return run;
}

DirectoryFound DirectoryRecords::Of(const SurveyedEnd& end) const {
  const std::uint64_t directoryAt = end.offset - end.directorySize;
  const std::uint64_t fileEnd = std::uint64_t{end.directoryOffset} + end.directorySize + kEndRecord + end.commentLength;
  DirectoryFound found;
  found.pieces = {{end.directoryOffset, directoryAt, fileEnd - end.directoryOffset}};
  auto it = std::lower_bound(survey_.directory.begin(), survey_.directory.end(), directoryAt,
                             [](const SurveyedDirectoryRecord& r, std::uint64_t at) { return r.offset < at; });
  for (; it != survey_.directory.end() && it->offset < end.offset; ++it) found.records.push_back(&*it);
  if (found.records.size() >= end.entries) return found;
  if (auto joined = JoinedAcrossACut(end)) return *joined;
  return found;
}

// The cut fell at a cluster boundary B inside the directory: its first
// part runs up to B in one fragment; the rest, from B' in another, runs on
// to the end record. The record the cut went through starts before B and
// its rest lies before the first whole record after the cut, which is how
// B' is known. Where the cut went through that record's fixed fields, the
// survey could not read it: the run before the cut then holds one record
// fewer, and the bytes missing between the parts are that record. Either
// way the parts must add up to the directory's size exactly.
std::optional<DirectoryFound> DirectoryRecords::JoinedAcrossACut(const SurveyedEnd& end) const {
  const std::vector<const SurveyedDirectoryRecord*> tail = RunEndingAt(end.offset);
  if (tail.size() >= end.entries) return std::nullopt;
  const std::uint64_t tailStart = tail.empty() ? end.offset : tail.front()->offset;
  const std::uint64_t tailBytes = end.offset - tailStart;
  const std::uint64_t directoryAt = end.offset - end.directorySize;
  const std::size_t missing = end.entries - tail.size();
  const auto& records = survey_.directory;

  struct Join {
    Run run;
    std::uint64_t spanFrom = 0, spanTo = 0;  // where the cut record lies before the cut, in the image
  };
  std::optional<Join> nearest;
  std::uint64_t nearestDistance = 0;
  for (const std::size_t size : {missing, missing - 1}) {
    auto [from, to] = runsBySize_.equal_range(size);
    for (auto it = from; it != to && size > 0; ++it) {
      const Run& run = it->second;
      const std::uint64_t headBytes = RecordEnd(records[run.last]) - records[run.first].offset;
      if (headBytes + tailBytes > end.directorySize) continue;
      const std::uint64_t lostBytes = end.directorySize - headBytes - tailBytes;
      const bool noted = size == missing;
      if (noted ? lostBytes != 0 : lostBytes < 46) continue;
      Join join{run, noted ? records[run.last].offset : RecordEnd(records[run.last]), RecordEnd(records[run.last]) + lostBytes};
      const std::uint64_t at = records[run.first].offset;
      const std::uint64_t distance = at > directoryAt ? at - directoryAt : directoryAt - at;
      if (!nearest || distance < nearestDistance) nearest = join, nearestDistance = distance;
    }
  }
  if (!nearest) return std::nullopt;

  const SurveyedDirectoryRecord& first = records[nearest->run.first];
  const std::uint64_t cutAt = MostAlignedIn(nearest->spanFrom, nearest->spanTo);
  const std::uint64_t restAt = tailStart - (nearest->spanTo - cutAt);
  const std::uint64_t headLength = cutAt - first.offset;
  const std::uint64_t fileEnd = std::uint64_t{end.directoryOffset} + end.directorySize + kEndRecord + end.commentLength;
  DirectoryFound found;
  found.pieces = {{end.directoryOffset, first.offset, headLength},
                  {end.directoryOffset + headLength, restAt, fileEnd - end.directoryOffset - headLength}};
  for (std::size_t i = nearest->run.first; i <= nearest->run.last; ++i) found.records.push_back(&records[i]);
  found.records.insert(found.records.end(), tail.begin(), tail.end());
  return found;
}

}  // namespace tessary
