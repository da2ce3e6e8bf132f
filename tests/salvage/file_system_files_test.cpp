// SPDX-License-Identifier: GPL-2.0-or-later
// Small FAT32 and ext4 images built with the usual tools: every document the
// file system knows is listed, and the bytes its extents name in the image
// are the document's own.
#include "salvage/carve/file_system_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <tuple>

#include "platform/child_process.h"
#include "platform/posix_io.h"
#include "tests/support/temp_folder.h"

using namespace tessary;

namespace {

// Nonzero is leave to run. The listings below that should finish share this flag, while the last
// test passes a zero flag of its own.
const std::atomic<int> kRunning{1};

// The tool's path, searching PATH and the administrators' folders, which a
// user's PATH may leave out; empty when it is not installed.
std::string FindTool(const std::string& name) {
  const char* path = ::getenv("PATH");
  std::string folders = std::string(path ? path : "") + ":/usr/sbin:/sbin";
  // An empty stretch between colons is skipped by the end > at test. With PATH unset the string is
  // ":/usr/sbin:/sbin", so the first turn has at = end = 0 and the second reads "/usr/sbin". The
  // last folder has no colon after it: find gives npos, which std::min cuts down to the string's
  // length.
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = std::min(folders.find(':', at), folders.size());
    std::string candidate = folders.substr(at, end - at) + "/" + name;
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

// Each test calls this first and skips itself if a tool is absent, so a machine without the tools
// reports a skip and not a failure.
bool ToolsMissing(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (FindTool(tool).empty()) return true;
  return false;
}

// argv[0] is a bare tool name, replaced by its full path so that tools in the sbin folders start
// too. A failed ASSERT leaves only this helper, not the test that called it.
void RunTool(std::vector<std::string> argv) {
  argv[0] = FindTool(argv[0]);
  ProgramRun run = RunProgram(argv);
  ASSERT_TRUE(run.started) << argv[0];
  ASSERT_EQ(run.exitStatus, 0) << argv[0] << " " << argv.back();
}

// The same seed gives the same bytes on every run. Files within a test get different seeds, so an
// extent pointing into another file's data shows up as a mismatch.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(WriteFileReplacing(path, bytes.data(), bytes.size()), 0) << path;
}

void WriteAt(const std::string& path, std::uint64_t offset, const std::string& bytes) {
  // Opened without O_CREAT or O_TRUNC: the image must already exist, and everything outside the
  // written range stays as it was.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
}

// The bytes the extents name in the image, in order.
std::string BytesAt(const std::string& image, const std::vector<FileExtent>& extents) {
  UniqueFd fd(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes;
  for (const FileExtent& extent : extents) {
    std::string piece(extent.length, '\0');
    // One short read discards everything gathered so far, so an extent running past the image's
    // end gives an empty string and never a partial match.
    if (ReadAt(fd.get(), piece.data(), piece.size(), extent.offset) != static_cast<long long>(piece.size())) return {};
    bytes += piece;
  }
  return bytes;
}

std::map<std::string, FileSystemFile> ByName(const FileSystemListing& listing) {
  std::map<std::string, FileSystemFile> files;
  // A later file of the same name replaces an earlier one, so the map's size counts distinct
  // names, not listed files.
  for (const FileSystemFile& file : listing.files) files[file.name] = file;
  return files;
}

void ExpectHeld(const std::string& image, const FileSystemFile& file, const std::string& original) {
  SCOPED_TRACE(file.name);
  EXPECT_EQ(file.size, original.size());
  // Compared inside EXPECT_TRUE so that a failure prints the extent count and not kilobytes of
  // binary. The extents must add up to exactly the document's length; slack from the last cluster
  // would fail here.
  EXPECT_TRUE(BytesAt(image, file.extents) == original) << file.extents.size() << " extents";
}

// A disk whose partition table holds `images` one after another from 1 MiB in.
std::string PartitionedDisk(const std::vector<std::string>& images) {
  std::string disk(1 << 20, '\0');
  // Counted in 512-byte sectors: 2048 * 512 is the 1 MiB already reserved in front of the first
  // image.
  std::uint32_t sector = 2048;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // One extent from offset 0 over the whole length reads the complete image. Its size must be a
    // multiple of 512, or the next partition would start off its recorded sector.
    const std::string bytes = BytesAt(images[i], {{0, std::filesystem::file_size(images[i])}});
    const std::uint32_t sectors = static_cast<std::uint32_t>(bytes.size() / 512);
    unsigned char entry[16] = {0, 0, 0, 0, 0x83};
    for (int b = 0; b < 4; ++b) {
      // Start sector and sector count are little-endian, so 2048 is stored as 00 08 00 00.
      entry[8 + b] = static_cast<unsigned char>(sector >> (8 * b));
      entry[12 + b] = static_cast<unsigned char>(sectors >> (8 * b));
    }
    // The table has room for four entries, from byte 446 up to the signature at 510; a fifth would
    // run into the signature.
    disk.replace(446 + 16 * i, 16, reinterpret_cast<const char*>(entry), 16);
    disk += bytes;
    sector += sectors;
  }
  disk[510] = '\x55';
  disk[511] = '\xaa';
  return disk;
}

TEST(FileSystemFiles, Fat32ListsLiveDeletedAndFragmentedDocumentsWhereTheyLie) {
  if (ToolsMissing({"mkfs.vfat", "mcopy", "mdel", "mmd", "fls"}))
    GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  TempFolder temp;
  const std::string image = temp / "fat.img";
  // One sector per cluster gives 512-byte clusters, the size expected in the listing, and enough
  // clusters on this small image for FAT32.
  RunTool({"mkfs.vfat", "-F", "32", "-s", "1", "-C", image, "40000"});
  RunTool({"mmd", "-i", image, "::/Sub"});
  std::map<std::string, std::string> originals;
  for (int i = 1; i <= 4; ++i) {
    std::string name = "s" + std::to_string(i) + ".odg";
    originals[name] = RandomBytes(2500 + 300 * i, i);
    WriteFile(temp / name, originals[name]);
    RunTool({"mcopy", "-i", image, temp / name, "::/" + name});
  }
  WriteFile(temp / "notes.txt", "not a document");
  RunTool({"mcopy", "-i", image, temp / "notes.txt", "::/notes.txt"});
  // Frees two separate holes, with s2 still between them: 2800 bytes took 6 clusters and 3400
  // bytes took 7.
  RunTool({"mdel", "-i", image, "::/s1.odg", "::/s3.odg"});
  // mtools allocates from the next-free hint in the FS information sector;
  // marking it unknown makes it start at the first cluster and fill the holes.
  WriteAt(image, 512 + 492, "\xff\xff\xff\xff");
  // 20000 bytes need 40 clusters, more than the two holes of 6 and 7 together, so the file has to
  // be split.
  const std::string big = RandomBytes(20000, 99);
  WriteFile(temp / "big.odg", big);
  RunTool({"mcopy", "-i", image, temp / "big.odg", "::/Sub/Big Name.ODG"});
  // Deleted only after the big file is written, so nothing reuses its clusters and its content can
  // still be compared in full.
  RunTool({"mdel", "-i", image, "::/s4.odg"});

  FileSystemListing listing = ListDocumentFiles(image, kRunning);
  EXPECT_EQ(listing.type, "fat32");
  EXPECT_EQ(listing.volumes, (std::vector<ListedVolume>{{0, 512}}));
  auto files = ByName(listing);
  ASSERT_EQ(files.size(), 5u);  // notes.txt is no document
  // Checked before indexing, because operator[] on a missing name would insert an empty record.
  ASSERT_TRUE(files.count("Sub/Big Name.ODG"));
  const FileSystemFile& fragmented = files["Sub/Big Name.ODG"];
  EXPECT_FALSE(fragmented.deleted);
  EXPECT_GE(fragmented.extents.size(), 2u);
  ExpectHeld(image, fragmented, big);
  ASSERT_TRUE(files.count("s2.odg"));
  EXPECT_FALSE(files["s2.odg"].deleted);
  ExpectHeld(image, files["s2.odg"], originals["s2.odg"]);
  // FAT overwrites a deleted name's first byte, which the tools show as '_'.
  ASSERT_TRUE(files.count("_4.odg"));
  EXPECT_TRUE(files["_4.odg"].deleted);
  ExpectHeld(image, files["_4.odg"], originals["s4.odg"]);
  // The big file was written over the clusters of these two, so only their names and deleted state
  // are checked, not their bytes.
  for (const char* overwritten : {"_1.odg", "_3.odg"}) {
    ASSERT_TRUE(files.count(overwritten)) << overwritten;
    EXPECT_TRUE(files[overwritten].deleted);
  }
}

TEST(FileSystemFiles, Ext4ListsDocumentsAtTheImagesStartAndInAPartition) {
  if (ToolsMissing({"mkfs.ext4", "debugfs", "fls"})) GTEST_SKIP() << "e2fsprogs or sleuthkit missing";
  TempFolder temp;
  const std::map<std::string, std::string> originals = {
      {"a.odt", RandomBytes(5000, 1)}, {"sub/B.ODS", RandomBytes(300000, 2)}, {"gone.odp", RandomBytes(7000, 3)}};
  for (const auto& [name, bytes] : originals) WriteFile(temp / ("tree/" + name), bytes);
  WriteFile(temp / "tree/c.txt", "not a document");
  const std::string bare = temp / "bare.img";
  RunTool({"mkfs.ext4", "-q", "-b", "1024", "-d", temp / "tree", bare, "8M"});
  // debugfs edits the image directly, so the file is removed without mounting anything.
  RunTool({"debugfs", "-w", "-R", "rm gone.odp", bare});

  // The same file system behind a partition table, 1 MiB in.
  const std::uint64_t partitionStart = 1 << 20;
  const std::string partitioned = temp / "partitioned.img";
  WriteFile(partitioned, PartitionedDisk({bare}));

  for (const auto& [image, start] : {std::pair{bare, std::uint64_t{0}}, std::pair{partitioned, partitionStart}}) {
    SCOPED_TRACE(image);
    FileSystemListing listing = ListDocumentFiles(image, kRunning);
    EXPECT_EQ(listing.type, "ext4");
    EXPECT_EQ(listing.volumes, (std::vector<ListedVolume>{{start, 1024}}));
    auto files = ByName(listing);
    // Three documents, the removed one included; c.txt must not be counted.
    ASSERT_EQ(files.size(), originals.size());
    for (const auto& [name, bytes] : originals) {
      ASSERT_TRUE(files.count(name)) << name;
      EXPECT_EQ(files[name].deleted, name == "gone.odp");
      ASSERT_FALSE(files[name].extents.empty());
      // Offsets count from the start of the image, not of the partition. ExpectHeld relies on the
      // same when it reads them from the whole disk.
      EXPECT_GE(files[name].extents.front().offset, start);
      ExpectHeld(image, files[name], bytes);
    }
  }
}

TEST(FileSystemFiles, EachPartitionKeepsItsOwnClusterSize) {
  if (ToolsMissing({"mkfs.ext4", "fls"})) GTEST_SKIP() << "e2fsprogs or sleuthkit missing";
  TempFolder temp;
  WriteFile(temp / "large/a.odt", RandomBytes(20000, 4));
  WriteFile(temp / "small/b.odt", RandomBytes(20000, 5));
  // The two file systems differ in block size, so a single size applied to the whole disk would
  // fail for one of them.
  RunTool({"mkfs.ext4", "-q", "-b", "4096", "-d", temp / "large", temp / "large.img", "8M"});
  RunTool({"mkfs.ext4", "-q", "-b", "1024", "-d", temp / "small", temp / "small.img", "8M"});
  const std::string disk = temp / "disk.img";
  WriteFile(disk, PartitionedDisk({temp / "large.img", temp / "small.img"}));

  const FileSystemListing listing = ListDocumentFiles(disk, kRunning);
  // The first image is 8 MiB long, so the second partition starts at 1 + 8 = 9 MiB.
  constexpr std::uint64_t kFirst = 1 << 20, kSecond = kFirst + (8 << 20);
  EXPECT_EQ(listing.type, "ext4");
  EXPECT_EQ(listing.volumes, (std::vector<ListedVolume>{{kFirst, 4096}, {kSecond, 1024}}));
  auto files = ByName(listing);
  ASSERT_TRUE(files.count("a.odt") && files.count("b.odt"));
  for (const auto& [name, at, blockSize] : {std::tuple{"a.odt", kFirst, 4096u}, std::tuple{"b.odt", kSecond, 1024u}}) {
    ASSERT_FALSE(files[name].extents.empty()) << name;
    EXPECT_GE(files[name].extents.front().offset, at) << name;
    EXPECT_EQ(BlockSizeAt(listing, files[name].extents.front().offset), blockSize) << name;
  }
  // Offset 0 lies in the partition table, before either volume, and so has no block size.
  EXPECT_EQ(BlockSizeAt(listing, 0), 0u);
}

TEST(FileSystemFiles, NothingIsListedWithoutAFileSystemToolsOrLeaveToRun) {
  if (ToolsMissing({"mkfs.ext4", "fls"})) GTEST_SKIP() << "e2fsprogs or sleuthkit missing";
  TempFolder temp;
  WriteFile(temp / "noise.img", RandomBytes(1 << 20, 7));
  FileSystemListing noise = ListDocumentFiles(temp / "noise.img", kRunning);
  EXPECT_EQ(noise.type, "");
  EXPECT_TRUE(noise.files.empty());

  WriteFile(temp / "tree/a.odt", RandomBytes(5000, 1));
  // A name that would read as an option.
  const std::string image = "-ext4.img";
  // mkfs gets the full path, which starts with the folder; only the listing sees the name with its
  // leading dash.
  RunTool({"mkfs.ext4", "-q", "-d", temp / "tree", temp / image, "4M"});
  const std::filesystem::path here = std::filesystem::current_path();
  // The bare relative name resolves only from inside the folder.
  std::filesystem::current_path(temp.path());
  FileSystemListing listed = ListDocumentFiles(image, kRunning);
  const std::atomic<int> stopped{0};
  FileSystemListing stoppedListing = ListDocumentFiles(image, stopped);
  // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
  std::string path = ::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  FileSystemListing withoutTools = ListDocumentFiles(image, kRunning);
  ::setenv("PATH", path.c_str(), 1);
  // Folder and PATH belong to the whole process, so both are put back before any expectation is
  // checked and before the temporary folder goes away.
  std::filesystem::current_path(here);

  // This control run shows that the image can be listed, so the empty results below come from the
  // stop flag and the missing tools.
  EXPECT_EQ(listed.type, "ext4");
  EXPECT_EQ(listed.files.size(), 1u);
  EXPECT_TRUE(stoppedListing.files.empty());
  EXPECT_TRUE(withoutTools.type.empty());
  EXPECT_TRUE(withoutTools.files.empty());
}

}  // namespace
