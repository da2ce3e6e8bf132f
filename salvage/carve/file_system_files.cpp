// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/carve/file_system_files.h"

#include <array>
#include <string_view>

#include "platform/child_process.h"
#include "salvage/carve/sleuth_kit_output.h"

namespace tessary {
namespace {

// The tools take offsets in 512-byte sectors unless told another sector size.
constexpr std::uint64_t kToolSector = 512;
// fsstat's facts come first; the table of clusters it prints after them is not needed.
constexpr std::size_t kMaxFsstatOutput = std::size_t{1} << 20;

struct Volume {
  std::uint64_t start = 0;  // in bytes
  VolumeFacts facts;
};

bool Running(const std::atomic<int>& runningFlag) { return runningFlag.load() != 0; }

// A source named "-x" would read as an option.
std::string ImageOperand(const std::string& source) { return source.starts_with('-') ? "./" + source : source; }

// `tool` reading the image as raw bytes (never as an evidence container,
// whose offsets would not be the image's) at the volume starting at `start`.
std::vector<std::string> ToolCommand(const char* tool, const std::vector<std::string>& options,
                                     const std::string& image, std::uint64_t start, const std::string& address = {}) {
  std::vector<std::string> argv{tool, "-i", "raw"};
  if (start != 0) argv.insert(argv.end(), {"-o", std::to_string(start / kToolSector)});
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(image);
  if (!address.empty()) argv.push_back(address);
  return argv;
}

VolumeFacts ReadVolumeFacts(const std::string& image, std::uint64_t start) {
  return ParseFsstat(RunProgram(ToolCommand("fsstat", {}, image, start), kMaxFsstatOutput).output);
}

// The file system at the image's start, else those in the partitions its
// partition table lists.
std::vector<Volume> FindVolumes(const std::string& image, const std::atomic<int>& runningFlag) {
  if (!Running(runningFlag)) return {};
  VolumeFacts whole = ReadVolumeFacts(image, 0);
  if (!whole.type.empty()) return {{0, whole}};
  std::vector<Volume> volumes;
  if (!Running(runningFlag)) return volumes;
  for (std::uint64_t start : ParsePartitionStarts(RunProgram({"mmls", "-i", "raw", image}).output)) {
    if (!Running(runningFlag)) break;
    if (start == 0 || start % kToolSector != 0) continue;
    VolumeFacts facts = ReadVolumeFacts(image, start);
    if (!facts.type.empty()) volumes.push_back({start, facts});
  }
  return volumes;
}

bool IsDocumentName(std::string_view path) {
  static constexpr std::array<std::string_view, 8> kExtensions{".odg", ".otg", ".odt", ".ott",
                                                               ".ods", ".ots", ".odp", ".otp"};
  if (path.size() < 4 || path.find('/', path.size() - 4) != std::string_view::npos) return false;
  std::string ending(path.substr(path.size() - 4));
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view extension : kExtensions)
    if (ending == extension) return true;
  return false;
}

FileSystemFile Describe(const std::string& image, const Volume& volume, const ListedFile& listed) {
  FileSystemFile file;
  file.name = listed.path;
  file.deleted = listed.deleted;
  // A reallocated entry's metadata now tells of another file; address 0 is no file's.
  if (listed.reallocated || listed.address.starts_with('0')) return file;
  StoredLayout layout =
      ParseIstat(RunProgram(ToolCommand("istat", {"-r"}, image, volume.start, listed.address)).output, listed.address);
  file.size = layout.size;
  file.extents = ExtentsOf(layout, volume.facts.addressUnit, volume.start);
  return file;
}

}  // namespace

std::uint32_t BlockSizeAt(const FileSystemListing& listing, std::uint64_t offset) {
  const ListedVolume* holder = nullptr;
  for (const ListedVolume& volume : listing.volumes)
    if (volume.start <= offset && (!holder || volume.start > holder->start)) holder = &volume;
  return holder ? holder->blockSize : 0;
}

FileSystemListing ListDocumentFiles(const std::string& source, const std::atomic<int>& runningFlag) {
  FileSystemListing listing;
  if (source.empty()) return listing;
  const std::string image = ImageOperand(source);
  for (const Volume& volume : FindVolumes(image, runningFlag)) {
    // A partitioned disk's first file system names the listing; the documents of all are listed.
    if (listing.type.empty()) listing.type = volume.facts.type;
    listing.volumes.push_back({volume.start, volume.facts.blockSize});
    if (!Running(runningFlag)) break;
    std::vector<ListedFile> listed =
        ParseFls(RunProgram(ToolCommand("fls", {"-r", "-p", "-F"}, image, volume.start)).output);
    for (const ListedFile& entry : listed) {
      if (!IsDocumentName(entry.path)) continue;
      if (!Running(runningFlag)) return listing;
      listing.files.push_back(Describe(image, volume, entry));
    }
  }
  return listing;
}

}  // namespace tessary
