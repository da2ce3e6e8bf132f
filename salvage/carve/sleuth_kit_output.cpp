// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/carve/sleuth_kit_output.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace tessary {
namespace {

// Turns the text printed by The Sleuth Kit's tools into volume facts, file lists, stored layouts
// and partition starts; it neither runs the tools nor reads the image. Each parser cuts its text
// into line views, which point into the caller's text, and passes over lines it does not
// recognise. An address listed by ParseFls tells ParseIstat which kind of layout to read.
// ExtentsOf then turns that layout into byte ranges, using the address unit from ParseFsstat and a
// volume start such as ParsePartitionStarts yields.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // a last line without its newline was cut short
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The unsigned number `text` begins with, if it begins with one.
std::optional<std::uint64_t> LeadingNumber(std::string_view text) {
  std::uint64_t value = 0;
  // from_chars skips no spaces and takes no sign: "3000 bytes" gives 3000, " 12" gives nothing. A
  // number too large for 64 bits is an error too, not a wrapped value.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The number after the first `key` in `line`.
std::optional<std::uint64_t> NumberAfter(std::string_view line, std::string_view key) {
  std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  // The digits must follow the key directly, so keys have to include their trailing space.
  return LeadingNumber(line.substr(at + key.size()));
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Dropping '\r' as well lets headings in text with CRLF line ends still compare equal.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A missing number and one beyond 32 bits both become 0, which ExtentsOf takes as an unknown unit.
std::uint32_t Fitting(std::optional<std::uint64_t> value) {
  return value && *value <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(*value) : 0;
}

// Accepts "12" and "64-128-2"; the leading digit is required, so a row of dashes is no address.
bool IsAddress(std::string_view text) {
  return !text.empty() && text.front() >= '0' && text.front() <= '9' &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// "  Starting address: 1265, length: 6", or "X" and a trailing "Sparse" or
// "Filler" for a hole.
std::optional<StoredRun> ParseRun(std::string_view line) {
  constexpr std::string_view kStart = "Starting address: ";
  std::size_t at = line.find(kStart);
  // Only spaces may stand before the key. Any other line is no run, which is how RunsAfter finds
  // the end of a list.
  if (at == std::string_view::npos || line.substr(0, at).find_first_not_of(' ') != std::string_view::npos)
    return std::nullopt;
  std::string_view rest = line.substr(at + kStart.size());
  auto length = NumberAfter(rest, ", length: ");
  if (!length) return std::nullopt;
  StoredRun run{.length = *length};
  auto address = LeadingNumber(rest);
  // An address that is not a number, such as "X", makes a hole even without a trailing word.
  run.hole = !address || rest.find("Sparse") != std::string_view::npos || rest.find("Filler") != std::string_view::npos;
  if (!run.hole) run.address = *address;
  return run;
}

// The run lines that follow lines[from], up to the first line that is none.
std::vector<StoredRun> RunsAfter(const std::vector<std::string_view>& lines, std::size_t from) {
  std::vector<StoredRun> runs;
  for (std::size_t i = from + 1; i < lines.size(); ++i) {
    auto run = ParseRun(lines[i]);
    if (!run) break;
    runs.push_back(*run);
  }
  return runs;
}

// NTFS: the "Type: $DATA (128-2) ... size: 3000" line of the attribute the
// address "64-128-2" names, followed by its runs.
StoredLayout AttributeLayout(const std::vector<std::string_view>& lines, std::string_view attribute) {
  // The closing parenthesis keeps attribute 128-2 from matching "(128-25)".
  std::string tag = "(";
  tag += attribute;
  tag += ')';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.starts_with("Type: ") || line.find(tag) == std::string_view::npos) continue;
    StoredLayout layout;
    // The leading space in the key keeps it from matching inside a longer word such as "init_size:
    // ".
    layout.size = NumberAfter(line, " size: ").value_or(0);
    layout.storedAsIs =
        line.find("Compressed") == std::string_view::npos && line.find("Encrypted") == std::string_view::npos;
    layout.runs = RunsAfter(lines, i);
    return layout;
  }
  return {};
}

// FAT lists its data under "Sectors:", ext2/3/4 under "Direct Blocks:" (the
// "Indirect Blocks:" that follow hold block pointers, not data).
StoredLayout PlainLayout(const std::vector<std::string_view>& lines) {
  StoredLayout layout;
  bool sized = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = TrimRight(lines[i]);
    // Both spellings are 6 characters long, hence the shared substr(6). Only the first such line
    // counts, even if no number follows it.
    if (!sized && (line.starts_with("Size: ") || line.starts_with("size: "))) {
      layout.size = LeadingNumber(line.substr(6)).value_or(0);
      sized = true;
    } else if (layout.runs.empty() && (line == "Sectors:" || line == "Direct Blocks:")) {
      layout.runs = RunsAfter(lines, i);
    }
  }
  return layout;
}

}  // namespace

VolumeFacts ParseFsstat(std::string_view text) {
  std::optional<std::uint64_t> sector, cluster, block;
  VolumeFacts facts;
  for (std::string_view line : Lines(text)) {
    line = TrimRight(line);
    if (facts.type.empty() && line.starts_with("File System Type: ")) facts.type = Lower(line.substr(18));
    if (!sector && line.starts_with("Sector Size: ")) sector = LeadingNumber(line.substr(13));
    if (!cluster && line.starts_with("Cluster Size: ")) cluster = LeadingNumber(line.substr(14));
    if (!block && line.starts_with("Block Size: ")) block = LeadingNumber(line.substr(12));
  }
  facts.blockSize = Fitting(cluster ? cluster : block);
  // The Sleuth Kit addresses FAT and exFAT by sector, the rest by block or cluster.
  bool bySector = facts.type.starts_with("fat") || facts.type == "exfat";
  // With 512-byte sectors and 4096-byte clusters, FAT gets a blockSize of 4096 but an addressUnit
  // of 512. Mixing the two up would put each extent at the wrong offset.
  facts.addressUnit = Fitting(bySector ? sector : block ? block : cluster);
  return facts;
}

std::vector<ListedFile> ParseFls(std::string_view text) {
  std::vector<ListedFile> files;
  // "r/r * 12(realloc):\tpath"; control characters in names come as '^'.
  for (std::string_view line : Lines(text)) {
    std::size_t colon = line.find(":\t");
    // These tests also place the colon at index 4 or later, so colon - 4 below cannot wrap around.
    if (line.size() < 4 || line[1] != '/' || line[3] != ' ' || colon == std::string_view::npos) continue;
    // The first letter is the type in the directory entry, the second the type in the metadata.
    // One of them saying regular file is enough, since a deleted file may have lost the other.
    if (line[0] != 'r' && line[2] != 'r') continue;
    std::string_view address = line.substr(4, colon - 4);
    ListedFile file;
    file.path = std::string(line.substr(colon + 2));
    if (address.starts_with("* ")) {
      file.deleted = true;
      address.remove_prefix(2);
    }
    // The marks are peeled from both ends: "* 12(realloc)" becomes "12(realloc)" and then "12".
    if (address.ends_with("(realloc)")) {
      file.reallocated = true;
      address.remove_suffix(9);
    }
    if (!IsAddress(address) || file.path.empty()) continue;
    file.address = std::string(address);
    files.push_back(std::move(file));
  }
  return files;
}

StoredLayout ParseIstat(std::string_view text, std::string_view address) {
  std::vector<std::string_view> lines = Lines(text);
  std::size_t dash = address.find('-');
  // "64-128-2" selects attribute "128-2"; an address without a dash, as on FAT or ext, has a plain
  // layout.
  return dash == std::string_view::npos ? PlainLayout(lines) : AttributeLayout(lines, address.substr(dash + 1));
}

std::vector<FileExtent> ExtentsOf(const StoredLayout& layout, std::uint64_t addressUnit, std::uint64_t volumeStart) {
  std::vector<FileExtent> extents;
  if (!layout.storedAsIs || addressUnit == 0) return extents;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t covered = 0;
  for (const StoredRun& run : layout.runs) {
    // Stopping at the first hole keeps the extents an unbroken beginning of the file, so together
    // they may be shorter than layout.size.
    if (covered >= layout.size || run.hole) break;
    // Dividing the limit tests for overflow before the multiplications below could wrap.
    if (run.address > (kMax - volumeStart) / addressUnit || run.length > kMax / addressUnit) break;
    // With 512-byte units, a volume at 1048576 and a size of 3000, the run 1265, length 6, starts
    // at 1048576 + 647680 = 1696256. Its 3072 bytes are cut to 3000, leaving out the slack after
    // the file's end.
    FileExtent extent{volumeStart + run.address * addressUnit,
                      std::min(run.length * addressUnit, layout.size - covered)};
    if (extent.length > kMax - extent.offset) break;
    covered += extent.length;
    // Runs that touch on the disk become one extent.
    if (!extents.empty() && extents.back().offset + extents.back().length == extent.offset)
      extents.back().length += extent.length;
    else
      extents.push_back(extent);
  }
  return extents;
}

std::vector<std::uint64_t> ParsePartitionStarts(std::string_view text) {
  std::vector<std::uint64_t> starts;
  std::uint64_t unit = 0;
  for (std::string_view line : Lines(text)) {
    // "Units are in 512-byte sectors" gives 512. The line must come before the slots, because a
    // slot met while the unit is 0 is skipped.
    if (line.starts_with("Units are in ")) unit = LeadingNumber(line.substr(13)).value_or(0);
    // "002:  000:000   0000002048   0000083967   0000081920   Linux (0x83)": an
    // allocated slot begins with a digit; "Meta" and "-------" are not partitions.
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; fields.size() < 3;) {
      at = line.find_first_not_of(' ', at);
      if (at == std::string_view::npos) break;
      // A field that reaches the line's end has no space after it; min turns npos into the line's
      // size.
      std::size_t end = std::min(line.find(' ', at), line.size());
      fields.push_back(line.substr(at, end - at));
      at = end;
    }
    if (fields.size() < 3 || !fields[0].ends_with(':') || !IsAddress(fields[0].substr(0, fields[0].size() - 1)))
      continue;
    if (fields[1].front() < '0' || fields[1].front() > '9') continue;
    auto start = LeadingNumber(fields[2]);
    // With 512-byte units the start 0000002048 becomes byte 1048576. A start whose product would
    // overflow is skipped, and the later slots are still read.
    if (start && unit != 0 && *start <= std::numeric_limits<std::uint64_t>::max() / unit)
      starts.push_back(*start * unit);
  }
  return starts;
}

}  // namespace tessary
