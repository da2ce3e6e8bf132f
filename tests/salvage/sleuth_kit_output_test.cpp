// SPDX-License-Identifier: GPL-2.0-or-later
// The Sleuth Kit's output as captured from its 4.11 tools, read into records.
#include "salvage/carve/sleuth_kit_output.h"

#include <gtest/gtest.h>

namespace tessary {
// Beside the type, where the comparisons below find them.
static bool operator==(const FileExtent& a, const FileExtent& b) {
  return a.offset == b.offset && a.length == b.length;
}
// GoogleTest uses this to print extents when a comparison fails; without it the message would show
// raw bytes.
static std::ostream& operator<<(std::ostream& out, const FileExtent& e) {
  return out << "{" << e.offset << ", " << e.length << "}";
}
}  // namespace tessary

using namespace tessary;

namespace {

// Stops right after the "Sectors:" heading so that each case can append its own runs. The size of
// 20000 bytes takes 40 sectors of 512, with only 32 bytes used in the last.
constexpr const char* kFatHead =
    "Directory Entry: 406\n"
    "Allocated\n"
    "File Attributes: File, Archive\n"
    "Size: 20000\n"
    "Name: BIGNAM~1.ODG\n"
    "\n"
    "Directory Entry Times:\n"
    "Written:\t2026-12-18 08:14:18 (UTC)\n"
    "Accessed:\t2026-12-18 00:00:00 (UTC)\n"
    "Created:\t2026-12-18 08:14:18 (UTC)\n"
    "\n"
    "Sectors:\n";

// Also ends where the runs begin. In blocks of 1024 the 300000 bytes need 293 blocks, and the
// "size:" label is in lower case here, unlike the FAT text.
constexpr const char* kExtHead =
    "inode: 15\n"
    "Allocated\n"
    "Group: 0\n"
    "Generation Id: 0\n"
    "uid / gid: 0 / 0\n"
    "mode: rrw-r--r--\n"
    "Flags: Extents, \n"
    "size: 300000\n"
    "num of links: 1\n"
    "\n"
    "Inode Times:\n"
    "Accessed:\t2026-12-18 08:14:36.000000000 (UTC)\n"
    "\n"
    "Direct Blocks:\n";

// Holds two $DATA attributes with different sizes and runs, so a parser has to choose by the
// attribute's number. The sizes under $FILE_NAME and on the resident attributes are distractors:
// the expected sizes are 10000 and 4096.
constexpr const char* kNtfsAttributes =
    "$FILE_NAME Attribute Values:\n"
    "Flags: Archive\n"
    "Name: s2.odg\n"
    "Allocated Size: 4096   \tActual Size: 0\n"
    "\n"
    "Attributes: \n"
    "Type: $STANDARD_INFORMATION (16-0)   Name: N/A   Resident   size: 48\n"
    "Type: $FILE_NAME (48-3)   Name: N/A   Resident   size: 78\n"
    "Type: $DATA (128-2)   Name: N/A   Non-Resident   size: 10000  init_size: 10000\n"
    "  Starting address: 2565, length: 2  \n"
    "  Starting address: 2600, length: 1  \n"
    "Type: $DATA (128-5)   Name: extra   Non-Resident   size: 4096  init_size: 4096\n"
    "  Starting address: 9000, length: 1  \n";

// One istat text with the inputs for placing it, followed by the expected size and byte runs.
struct IstatCase {
  const char* what;
  std::string text;
  // For NTFS the part after the first dash names the attribute: 65-128-2 selects $DATA (128-2).
  std::string address;
  // Bytes per address in the text: 512 for the FAT cases, 1024 for ext and 4096 for NTFS.
  std::uint64_t unit;
  std::uint64_t volumeStart;
  std::uint64_t size;
  // Expected runs in file order, the last cut to the file's size. An empty list means that no byte
  // could be placed, though the size is still reported.
  std::vector<FileExtent> extents;
};

TEST(SleuthKitOutput, IstatRunsBecomeTheFilesByteRunsInTheImage) {
  // In the merged ext4 case, blocks 1625 to 1824 and 1825 to 1874 join into 250 blocks, or 256000
  // bytes, which leaves 44000 bytes for the run at 4000. In the ext2 case, block 581 lies exactly
  // between two data runs, so counting it as data would wrongly join them. After a hole even a run
  // with a known address, such as block 700, is left out.
  const IstatCase cases[] = {
      {"a live FAT file in one run, cut to its size",
       std::string(kFatHead) + "  Starting address: 1290, length: 40  \n\n",
       "406",
       512,
       0,
       20000,
       {{1290 * 512, 20000}}},
      {"a deleted FAT file",
       "Directory Entry: 3\nNot Allocated\nFile Attributes: File, Archive\nSize: 3000\nName: _1.odg\n\n"
       "Sectors:\n  Starting address: 1265, length: 6  \n",
       "3",
       512,
       0,
       3000,
       {{1265 * 512, 3000}}},
      {"a fragmented FAT file",
       std::string(kFatHead) + "  Starting address: 1265, length: 6  \n  Starting address: 1277, length: 6  \n"
                               "  Starting address: 1289, length: 28  \n",
       "406",
       512,
       0,
       20000,
       {{1265 * 512, 3072}, {1277 * 512, 3072}, {1289 * 512, 13856}}},
      {"ext4 runs that touch are merged, and the volume's start is added",
       std::string(kExtHead) + "  Starting address: 1625, length: 200  \n  Starting address: 1825, length: 50  \n"
                               "  Starting address: 4000, length: 300  \n",
       "15",
       1024,
       1 << 20,
       300000,
       {{(1 << 20) + 1625 * 1024, 250 * 1024}, {(1 << 20) + 4000 * 1024, 300000 - 250 * 1024}}},
      {"ext2's indirect blocks hold pointers, not the file",
       std::string(kExtHead) + "  Starting address: 569, length: 12  \n  Starting address: 582, length: 256  \n"
                               "  Starting address: 840, length: 25  \n\nIndirect Blocks:\n"
                               "  Starting address: 581, length: 1  \n  Starting address: 838, length: 2  \n",
       "15",
       1024,
       0,
       300000,
       {{569 * 1024, 12 * 1024}, {582 * 1024, 256 * 1024}, {840 * 1024, 300000 - 268 * 1024}}},
      {"a hole ends what can be placed",
       std::string(kExtHead) + "  Starting address: 569, length: 1  \n  Starting address: X, length: 85  Sparse\n"
                               "  Starting address: 700, length: 1  \n",
       "15",
       1024,
       0,
       300000,
       {{569 * 1024, 1024}}},
      {"ext4 filler at the start leaves nothing placed",
       std::string(kExtHead) + "  Starting address: X, length: 97  Filler\n  Starting address: 1624, length: 1  \n",
       "15",
       1024,
       0,
       300000,
       {}},
      {"NTFS: the data attribute the address names",
       kNtfsAttributes,
       "65-128-2",
       4096,
       0,
       10000,
       {{2565 * 4096, 8192}, {2600 * 4096, 1808}}},
      {"NTFS: another stream of the same file", kNtfsAttributes, "65-128-5", 4096, 0, 4096, {{9000 * 4096, 4096}}},
      {"NTFS: compressed data is not the file's bytes",
       "Type: $DATA (128-2)   Name: N/A   Non-Resident, Compressed   size: 10000  init_size: 10000\n"
       "  Starting address: 2565, length: 3  \n",
       "65-128-2",
       4096,
       0,
       10000,
       {}},
      {"output cut in a run line keeps the runs before it",
       std::string(kFatHead) + "  Starting address: 1265, length: 6  \n  Starting address: 12",
       "406",
       512,
       0,
       20000,
       {{1265 * 512, 3072}}},
  };
  for (const IstatCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsing and placing are separate steps: ParseIstat reads the size and the runs, then
    // ExtentsOf scales them by the unit and adds the volume's start.
    StoredLayout layout = ParseIstat(c.text, c.address);
    EXPECT_EQ(layout.size, c.size);
    EXPECT_EQ(ExtentsOf(layout, c.unit, c.volumeStart), c.extents);
  }
}

TEST(SleuthKitOutput, FlsGivesRegularFilesWithTheirAddressesAndDeletedMarks) {
  // Of the twelve lines, seven are expected back. The directory, the two virtual entries, the
  // address of -1 and the last line, which lacks its newline and so may hold a shortened name, are
  // dropped.
  const std::string text =
      "r/r * 3:\t_1.odg\n"
      "r/r 4:\ts2.odg\n"
      "d/d 7:\tsub\n"
      "r/r 406:\tsub/Big name.ODG\n"
      "r/r * 12(realloc):\ta.odt\n"
      "-/r * 0:\tgone^name.odp\n"
      "r/r 64-128-2:\tDocuments/report.odt\n"
      "v/v 1259780:\t$FAT1\n"
      "V/V 1259782:\t$OrphanFiles\n"
      "-/r * 21:\t$OrphanFiles/OrphanFile-21\n"
      "r/r -1:\tbad address.odg\n"
      "r/r 9:\tcut short.od";
  // Kept in input order, because the loop below compares by index. A reallocated entry is marked
  // deleted as well, and an entry with address 0 is still listed.
  const std::vector<ListedFile> expected = {
      {"3", "_1.odg", true, false},
      {"4", "s2.odg", false, false},
      {"406", "sub/Big name.ODG", false, false},
      {"12", "a.odt", true, true},
      {"0", "gone^name.odp", true, false},
      {"64-128-2", "Documents/report.odt", false, false},
      {"21", "$OrphanFiles/OrphanFile-21", true, false},
  };
  std::vector<ListedFile> listed = ParseFls(text);
  // Has to stop the test on a mismatch, since the loop indexes both lists by the same position.
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(listed[i].address, expected[i].address);
    EXPECT_EQ(listed[i].path, expected[i].path);
    EXPECT_EQ(listed[i].deleted, expected[i].deleted);
    EXPECT_EQ(listed[i].reallocated, expected[i].reallocated);
  }
}

TEST(SleuthKitOutput, FsstatNamesTheTypeTheBlockSizeAndTheUnitIstatCountsIn) {
  struct Case {
    std::string text;
    std::string type;
    // The two differ for FAT, whose clusters here are 4096 bytes while istat counts in 512-byte
    // sectors. For ext4 and NTFS they are equal.
    std::uint32_t blockSize, addressUnit;
  };
  // Several lines resemble the wanted ones: the FAT text has a "File System Type Label" and the
  // ext4 text a "Block Range" and "Block Groups Per Flex Group". Type names are expected in lower
  // case, and text without a type gives an empty name and zeros.
  const Case cases[] = {
      {"FILE SYSTEM INFORMATION\n--------\nFile System Type: FAT32\n\nOEM Name: mkfs.fat\n"
       "File System Type Label: FAT32   \n\nCONTENT INFORMATION\n--------\nSector Size: 512\nCluster Size: 4096\n",
       "fat32", 4096, 512},
      {"File System Type: Ext4\nVolume Name: \n\nCONTENT INFORMATION\n--------\nBlock Groups Per Flex Group: 16\n"
       "Block Range: 0 - 8191\nBlock Size: 1024\n",
       "ext4", 1024, 1024},
      {"File System Type: NTFS\n\nCONTENT INFORMATION\n--------\nSector Size: 512\nCluster Size: 4096\n", "ntfs", 4096,
       4096},
      {"Cannot determine file system type\n", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VolumeFacts facts = ParseFsstat(c.text);
    EXPECT_EQ(facts.type, c.type);
    EXPECT_EQ(facts.blockSize, c.blockSize);
    EXPECT_EQ(facts.addressUnit, c.addressUnit);
  }
}

TEST(SleuthKitOutput, MmlsGivesTheAllocatedPartitionsStartsInBytes) {
  const std::string dos =
      "DOS Partition Table\nOffset Sector: 0\nUnits are in 512-byte sectors\n\n"
      "      Slot      Start        End          Length       Description\n"
      "000:  Meta      0000000000   0000000000   0000000001   Primary Table (#0)\n"
      "001:  -------   0000000000   0000002047   0000002048   Unallocated\n"
      "002:  000:000   0000002048   0000018431   0000016384   Linux (0x83)\n"
      "003:  000:001   0000018432   0000020479   0000002048   Win95 FAT32 (0x0c)\n";
  // Only rows with a numbered slot count, so the table itself and the unallocated gap are skipped.
  // Sector 2048 gives 1048576 bytes and sector 18432 gives 9437184.
  EXPECT_EQ(ParsePartitionStarts(dos), (std::vector<std::uint64_t>{2048 * 512, 18432 * 512}));
  const std::string gpt =
      "GUID Partition Table (EFI)\nOffset Sector: 0\nUnits are in 4096-byte sectors\n\n"
      "      Slot      Start        End          Length       Description\n"
      "000:  Meta      0000000000   0000000000   0000000001   Safety Table\n"
      "002:  Meta      0000000001   0000000001   0000000001   GPT Header\n"
      "004:  000       0000000256   0000051455   0000051200   EFI System Partition\n";
  // The sector size comes from the "Units are in" line, so start 256 becomes 1048576 bytes. GPT
  // slots are a single number, without the colon of the DOS form, and must be recognised too.
  EXPECT_EQ(ParsePartitionStarts(gpt), (std::vector<std::uint64_t>{256 * 4096}));
  EXPECT_TRUE(ParsePartitionStarts("Cannot determine partition type\n").empty());
}

}  // namespace
