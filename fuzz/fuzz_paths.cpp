// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/fuzz_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "jobs/work_area.h"
#include "jobs/zip_writer.h"
#include "salvage/file_salvage.h"
#include "salvage/file_scan.h"
#include "salvage/zip/member_path.h"
#include "salvage/member_sink.h"
#include "salvage/odf/package_repair.h"
#include "platform/posix_io.h"
#include "salvage/salvage_view.h"

namespace tessary::fuzz {
namespace {

// Every member scanned is in the report, under its own name or, where other
// witnesses named it otherwise, under theirs at the same header; the report
// names nothing the scan did not find. Later copies of a name that lost to
// the one kept are not listed again.
bool ReportCoversTheScan(const std::vector<EntryRecord>& rows, const SalvageReport& report) {
  std::set<std::string> scanned, reported;
  std::set<std::uint64_t> scannedAt, reportedAt;
  for (const auto& row : rows) {
    scanned.insert(row.path);
    scannedAt.insert(row.headerOffset);
  }
  for (const auto& member : report.members) {
    reported.insert(member.path);
    reportedAt.insert(member.headerOffset);
  }
  const auto covered = [](const std::set<std::string>& names, const std::set<std::uint64_t>& offsets,
                          const std::string& name, std::uint64_t offset) {
    // Either match is enough: a row "a" at offset 40 is covered by a reported "b" at 40, and also
    // by a reported "a" at 900.
    return names.count(name) > 0 || offsets.count(offset) > 0;
  };
  for (const auto& row : rows)
    if (!covered(reported, reportedAt, row.path, row.headerOffset)) return false;
  for (const auto& member : report.members)
    if (!covered(scanned, scannedAt, member.path, member.headerOffset)) return false;
  return true;
}

// Stands in for the user interface: it keeps the log, the messages and the latest scan list, and
// answers each message with kAnswerOk at once, so a run never waits for a person.
class RecordingView : public SalvageView {
 public:
  void AppendLog(const std::string& text, LogColour) override { log.push_back(text); }
  void ShowScanList(const std::vector<EntryRecord>& records) override { rows = records; }
  void SetProgressRange(ProgressBar, int, int) override {}
  void SetProgressPos(ProgressBar, int) override {}
  int ShowMessage(const std::string& html, MessageStyle, bool) override {
    messages.push_back(html);
    return kAnswerOk;
  }

  std::vector<std::string> log, messages;
  std::vector<EntryRecord> rows;
};

// For user id 1000 this gives "tessary-1000". CheckSandbox recognises the private folder by this
// name alone.
std::string PrivateFolderName() { return "tessary-" + std::to_string(::getuid()); }

// Every entry below `folder` by relative path, with its type; links are not followed.
void ListTree(const std::string& folder, const std::string& prefix, std::map<std::string, mode_t>& out) {
  for (const auto& name : SortedFolderEntries(folder)) {
    struct stat st {};
    // lstat describes a link itself, so a link is listed with its own type and never entered. An
    // entry that cannot be examined is left out.
    if (::lstat((folder + "/" + name).c_str(), &st) != 0) continue;
    out[prefix + name] = st.st_mode & S_IFMT;
    // The prefix grows with a trailing slash at each level, so a file "b" in "files/a" is listed
    // as "files/a/b".
    if (S_ISDIR(st.st_mode)) ListTree(folder + "/" + name, prefix + name + "/", out);
  }
}

bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return fd.valid() && WriteAll(fd.get(), data, size);
}

// `size` is both the result and the next read offset, so it must point to a valid integer. Reading
// stops at the end of the file or at an error; a file that cannot be opened gives size 0 and CRC
// 0.
std::uint32_t FileCrc(const std::string& path, std::uint64_t* size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  uLong crc = crc32(0, nullptr, 0);
  *size = 0;
  unsigned char buffer[65536];
  long long got;
  while (fd.valid() && (got = ReadAt(fd.get(), buffer, sizeof buffer, *size)) > 0) {
    crc = crc32(crc, buffer, static_cast<uInt>(got));
    *size += static_cast<std::uint64_t>(got);
  }
  return static_cast<std::uint32_t>(crc);
}

// Only the input, the file folder and the (empty) private folder may be in
// the sandbox: anything else was written outside the intended folders, and
// anything in the private folder is a scratch file left behind.
void CheckSandbox(const std::string& root, const std::vector<std::string>& allowed, std::vector<std::string>& problems) {
  std::map<std::string, mode_t> entries;
  ListTree(root, "", entries);
  const std::string privateFolder = PrivateFolderName();
  for (const auto& [path, type] : entries) {
    // For "files/a/b" this is "files". A path without a slash makes find return npos, and substr
    // then keeps the whole name.
    const std::string top = path.substr(0, path.find('/'));
    // The order of the tests matters: the private folder's contents are reported first, then
    // strangers at the top level. The type test therefore sees just the allowed entries and the
    // private folder itself, where it catches links, sockets and the like.
    if (top == privateFolder && path != privateFolder) {
      problems.push_back("left in the private folder: " + path);
    } else if (top != privateFolder && std::find(allowed.begin(), allowed.end(), top) == allowed.end()) {
      problems.push_back("written outside the file folder: " + path);
    } else if (type != S_IFDIR && type != S_IFREG) {
      problems.push_back("neither file nor folder: " + path);
    }
  }
}

// The rebuilt archive, scanned again, must list what was written in order.
void CheckRebuilt(const std::string& folder, const std::string& archive, std::vector<std::string>& problems) {
  std::vector<std::string> expected;
  bool nameHoldsSignature = false;
  for (const auto& name : ZipWriter::MemberNames(folder)) {
    // Names that are empty or too long are not expected in the archive, so the writer has to leave
    // out the same ones or the counts below disagree.
    if (name.empty() || name.size() > kMaxMemberNameBytes) continue;
    expected.push_back(name);
    nameHoldsSignature |= name.find(std::string_view("PK\x03\x04", 4)) != std::string::npos;
  }
  RebuildResult result = ZipWriter::Rebuild(folder, archive);
  if (result.error != 0) {
    problems.push_back("rebuild failed: " + SystemErrorText(result.error) + " at " + result.failedMember);
    return;
  }
  if (result.entries != static_cast<int>(expected.size()))
    problems.push_back("rebuild wrote " + std::to_string(result.entries) + " of " + std::to_string(expected.size()));

  RecordingView view;
  std::atomic<int> running{1};
  if (!ScanLocalHeaders(view, archive, running)) {
    problems.push_back("rebuilt archive cannot be scanned");
    return;
  }
  // A name holding a local header's signature is found again in the central directory.
  if (view.rows.size() < expected.size() || (view.rows.size() > expected.size() && !nameHoldsSignature))
    problems.push_back("rescan found " + std::to_string(view.rows.size()) + " members, wrote " +
                       std::to_string(expected.size()));
  // A difference in the counts has already been reported. Stopping at the shorter list still
  // compares the members both have, without reading past either end.
  for (std::size_t i = 0; i < std::min(expected.size(), view.rows.size()); ++i) {
    const EntryRecord& row = view.rows[i];
    const std::string& name = row.rawName;
    std::uint64_t size = 0;
    // The CRC and size come from the file in the folder, not from the archive, so a row is
    // compared with what should have been written.
    const std::uint32_t crc = FileCrc(folder + "/" + expected[i], &size);
    if (name != expected[i] || row.sizeSource != SizeSource::Header || row.crc32 != crc ||
        row.uncompressedSize != size)
      problems.push_back("rescan differs at member " + std::to_string(i) + ": " + expected[i]);
  }
}

// Runs one input through the file system: write, scan, salvage, check, optionally rebuild, wipe,
// check again. The names under `root` are fixed, so two runs must not share a root at the same
// time.
std::vector<std::string> RunPath(const std::uint8_t* data, std::size_t size, const std::string& root, bool rebuild) {
  std::vector<std::string> problems;
  const std::string input = root + "/input.odg";
  const std::string folder = root + "/files";
  const std::string archive = root + "/rebuilt.odg";
  if (!WriteInput(input, data, size)) return {"cannot write the input"};

  RecordingView view;
  std::atomic<int> running{1};
  auto file = ScanLocalHeaders(view, input, running);
  if (!file) {
    problems.push_back("scan refused a readable file");
    // An empty scan result lets the remaining steps run, so salvage and the sandbox checks are
    // exercised even after a refused scan.
    file.emplace();
  }
  ::mkdir(folder.c_str(), 0700);
  SalvageReport report = SalvageFile(view, folder, *file);
  // Runs before CheckSandbox, so that anything it writes is checked too.
  CompletePackage(folder);
  if (!ReportCoversTheScan(view.rows, report)) problems.push_back("report does not cover every member");
  const std::string standIns = StandInFolder(folder);
  CheckSandbox(root, {"input.odg", "files", SplitLastComponent(standIns).second}, problems);

  // The rebuilt archive is not among the allowed names, so it is made after the first sandbox
  // check and removed before the second.
  if (rebuild) {
    CheckRebuilt(folder, archive, problems);
    ::unlink(archive.c_str());
  }
  WipeFolder(folder);
  WipeFolder(standIns);
  ::unlink(input.c_str());
  // With nothing allowed, the wiped sandbox may hold no more than the empty private folder. This
  // also shows that the next run starts without leftovers from this one.
  CheckSandbox(root, {}, problems);
  return problems;
}

// Bytes in an anonymous memory file, reachable by path for the scan.
struct MemoryFile {
  explicit MemoryFile(const std::string& bytes) : fd(::memfd_create("tessary-fuzz", MFD_CLOEXEC)) {
    if (fd.valid()) WriteAll(fd.get(), bytes.data(), bytes.size());
  }
  // Descriptor 5 gives "/proc/self/fd/5". The path works just while the descriptor is open, so the
  // object has to outlive each use of its path.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd.get()); }
  UniqueFd fd;
};

// Does the work of CheckRebuilt without a folder: the expected names and bytes come from the sink,
// in the sink's order, which the rescanned rows must follow.
void CheckRebuiltInMemory(const MemorySink& sink, std::vector<std::string>& problems) {
  std::vector<std::pair<std::string, std::string>> expected;
  bool nameHoldsSignature = false;
  for (const auto& [name, bytes] : sink.members()) {
    if (name.empty() || name.size() > kMaxMemberNameBytes) continue;
    expected.emplace_back(name, bytes);
    nameHoldsSignature |= name.find(std::string_view("PK\x03\x04", 4)) != std::string::npos;
  }
  // Receives all of the sink's members, including the names skipped above, so the archive writer
  // has to drop those itself or the rescan finds too many rows.
  MemoryFile archive(ArchiveInMemory(sink.members()));
  RecordingView view;
  std::atomic<int> running{1};
  if (!ScanLocalHeaders(view, archive.path(), running)) {
    problems.push_back("rebuilt archive cannot be scanned");
    return;
  }
  if (view.rows.size() < expected.size() || (view.rows.size() > expected.size() && !nameHoldsSignature))
    problems.push_back("rescan found " + std::to_string(view.rows.size()) + " members, wrote " +
                       std::to_string(expected.size()));
  for (std::size_t i = 0; i < std::min(expected.size(), view.rows.size()); ++i) {
    const EntryRecord& row = view.rows[i];
    const std::string& name = row.rawName;
    const std::string& bytes = expected[i].second;
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    // The sizes must have been read from the member's header; a size the scan had to find by other
    // means counts as a difference even when the number is right.
    if (name != expected[i].first || row.sizeSource != SizeSource::Header || row.crc32 != crc ||
        row.uncompressedSize != bytes.size())
      problems.push_back("rescan differs at member " + std::to_string(i) + ": " + expected[i].first);
  }
}

}  // namespace

// Follows the same path as RunPath, but input, members and archive stay in memory. There is no
// folder to inspect for stray files, so the member names are checked instead.
std::vector<std::string> SalvageAndRebuildInMemory(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> problems;
  MemoryFile input(std::string(reinterpret_cast<const char*>(data), size));
  if (!input.fd.valid()) return {"cannot make a memory file"};
  RecordingView view;
  std::atomic<int> running{1};
  auto file = ScanLocalHeaders(view, input.path(), running);
  if (!file) {
    problems.push_back("scan refused a readable file");
    file.emplace();
  }
  MemorySink sink;
  // Mending gets a small budget for the whole input: the fuzzer wants many
  // runs a second, and a little still exercises every path.
  SalvageReport report = SalvageFile(view, sink, *file, nullptr, MendingAllowance{200'000, false});
  if (!ReportCoversTheScan(view.rows, report)) problems.push_back("report does not cover every member");
  // The added slashes let one search find ".." as a whole component anywhere: "..", "../a" and
  // "a/.." all match, while "a..b" does not. The empty test comes first, so name[0] is a real
  // character.
  for (const auto& [name, bytes] : sink.members())
    if (name.empty() || name[0] == '/' || ("/" + name + "/").find("/../") != std::string::npos)
      problems.push_back("member held under an unsafe path: " + name);
  CheckRebuiltInMemory(sink, problems);
  return problems;
}

// Call this before the runs that use `root`, so that scratch files placed by TMPDIR land where
// CheckSandbox looks. A folder that already exists is kept, and the variable changes for the whole
// process.
void UseSandbox(const std::string& root) {
  ::mkdir(root.c_str(), 0700);
  ::setenv("TMPDIR", root.c_str(), 1);
}

std::vector<std::string> SalvageBytes(const std::uint8_t* data, std::size_t size, const std::string& root) {
  return RunPath(data, size, root, false);
}

std::vector<std::string> SalvageAndRebuildBytes(const std::uint8_t* data, std::size_t size, const std::string& root) {
  return RunPath(data, size, root, true);
}

}  // namespace tessary::fuzz
