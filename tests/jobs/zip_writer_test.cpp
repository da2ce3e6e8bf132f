// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "jobs/work_area.h"
#include "salvage/file_salvage.h"
#include "salvage/file_scan.h"
#include "salvage/zip/member_name.h"
#include "salvage/member_sink.h"
#include "tests/jobs/archive_reader.h"
#include "tests/jobs/job_fixtures.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;
namespace fs = std::filesystem;

namespace {

// Both are UTC times spelled out by their names. The seconds are even because the zip format's own
// time field counts in steps of two seconds.
constexpr std::time_t k2021_03_04_050608 = 1614834368;
constexpr std::time_t k2022_01_02_030406 = 1641092646;

// Makes binary bytes readable in failure messages, two digits and a space for each. The loop
// variable is unsigned so that bytes from 0x80 up do not turn into negative indexes.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Takes the birth time if the file system reports one, which the mask tells, and otherwise falls
// back to the time of the last status change.
std::time_t CreationTimeOf(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) return sx.stx_btime.tv_sec;
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ctime;
}

// Mixed text and noise, long enough to pass through the buffer several times.
std::string LargeContent() {
  // Every third byte is noise from the top bits of a linear congruential generator, whose low bits
  // repeat quickly; the others come from a twelve-byte text. The 70000 bytes are the same on every
  // call, so callers can compare against a fresh copy.
  std::string data;
  std::uint32_t x = 12345;
  for (int i = 0; i < 70000; ++i) {
    x = x * 1103515245u + 12345u;
    data += (i % 3 == 0) ? static_cast<char>(x >> 24) : "<draw:page/>"[i % 12];
  }
  return data;
}

// The pointer leads into the archive's own list, so the archive must outlive it. A name that is
// absent gives null, which callers assert on before use.
const ReadEntry* Find(const ReadArchive& archive, const std::string& name) {
  for (const auto& entry : archive.entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

// The archive the writer makes of `folder`, read back; the archive is left
// beside the folder.
ReadArchive RebuildAndRead(const TempFolder& temp, const std::string& folder = "src") {
  RebuildResult result = ZipWriter::Rebuild(temp / folder, temp / "out.odg");
  EXPECT_EQ(result.error, 0);
  ReadArchive archive = ReadArchiveFile(temp / "out.odg");
  EXPECT_TRUE(archive.problems.empty()) << testing::PrintToString(archive.problems);
  for (const auto& entry : archive.entries) {
    EXPECT_TRUE(entry.mismatches.empty()) << entry.name << ": " << testing::PrintToString(entry.mismatches);
    // Bit 3 would mean that sizes and checksum follow the data instead of standing in the local
    // header, so it has to be clear in every entry.
    EXPECT_EQ(entry.localFlags & 0x0008, 0) << entry.name;
  }
  return archive;
}

TEST(ZipWriter, WritesEveryHeaderFieldAsTheFormatGivesThem) {
  TempFolder temp;
  const std::string content = "hello hello hello hello, drawing\n";
  const std::string source = temp / "src/a.txt";
  PutFile(source, content);
  ::chmod(source.c_str(), 0644);
  SetFileTimes(source, k2021_03_04_050608, k2022_01_02_030406);
  // Read only after the mode and times are set, because both change the status time that serves as
  // the fallback.
  const auto created = static_cast<std::uint32_t>(CreationTimeOf(source));
  ASSERT_EQ(ZipWriter::Rebuild(temp / "src", temp / "out.odg").error, 0);
  const std::string bytes = ReadFileBytes(temp / "out.odg");
  const std::string data = RawDeflateLevel8(content);
  // The time packs hour, minute and half the seconds: 5 << 11 | 6 << 5 | 4 is 0x28C4. The date
  // packs years since 1980, month and day: 41 << 9 | 3 << 5 | 4 is 0x5264.
  const std::uint32_t dosTime = 0x28C4, dosDate = 0x5264;  // 05:06:08, 2021-03-04
  const std::string crc = LittleEndian32(Crc32(content));
  const std::string sizes = LittleEndian32(static_cast<std::uint32_t>(data.size())) +
                            LittleEndian32(static_cast<std::uint32_t>(content.size()));

  // The 5 is the length of "a.txt" and the 17 that of the extra field below, which is tag and
  // length (4), flags (1) and three times (12).
  const std::string local = std::string("PK\x03\x04", 4) + LittleEndian16(20) + LittleEndian16(0x0002) +
                            LittleEndian16(8) + LittleEndian16(dosTime) + LittleEndian16(dosDate) + crc + sizes +
                            LittleEndian16(5) + LittleEndian16(17) + "a.txt";
  // The length 13 leaves out the four bytes of tag and length. The three low flag bits announce
  // modification, access and creation time, in the order they follow.
  const std::string localExtra = std::string("UT", 2) + LittleEndian16(13) + "\x07" +
                                 LittleEndian32(k2021_03_04_050608) + LittleEndian32(k2022_01_02_030406) +
                                 LittleEndian32(created);
  // With a single member, the central directory starts right where its data ends.
  const std::size_t centralAt = local.size() + localExtra.size() + data.size();
  const std::string central = std::string("PK\x01\x02", 4) + LittleEndian16(0x0B17) + LittleEndian16(20) +
                              LittleEndian16(0x0002) + LittleEndian16(8) + LittleEndian16(dosTime) +
                              LittleEndian16(dosDate) + crc + sizes + LittleEndian16(5) + LittleEndian16(9) +
                              LittleEndian16(0) + LittleEndian16(0) + LittleEndian16(0) + LittleEndian32(0x81800020) +
                              LittleEndian32(0) + "a.txt";
  // Only the modification time is repeated here, which makes 9 bytes, though the flags stay the
  // same as in the local field.
  const std::string centralExtra = std::string("UT", 2) + LittleEndian16(5) + "\x07" + LittleEndian32(k2021_03_04_050608);
  // The directory size adds 9 to the central header and name for the extra field, which is kept in
  // a string of its own.
  const std::string end = std::string("PK\x05\x06", 4) + LittleEndian16(0) + LittleEndian16(0) + LittleEndian16(1) +
                          LittleEndian16(1) + LittleEndian32(static_cast<std::uint32_t>(central.size() + 9)) +
                          LittleEndian32(static_cast<std::uint32_t>(centralAt)) + LittleEndian16(0);

  // A wrong length stops the test here, so the slices below stay inside the archive.
  ASSERT_EQ(bytes.size(), centralAt + central.size() + centralExtra.size() + end.size());
  std::size_t at = 0;
  // Comparing part by part makes a failure name the record it lies in, where one comparison of the
  // whole would only show a long run of bytes.
  for (const auto& [label, expected] : std::vector<std::pair<std::string, std::string>>{
           {"local header", local}, {"local extra", localExtra}, {"data", data},
           {"central header", central}, {"central extra", centralExtra}, {"end record", end}}) {
    EXPECT_EQ(Hex(bytes.substr(at, expected.size())), Hex(expected)) << label;
    at += expected.size();
  }
}

struct AttributeCase {
  std::string name;
  std::string content;
  mode_t mode;
  std::uint32_t expected;
};

// Builds the least that is recognisable as a program: "MZ" at the start, the offset 64 stored at
// byte 60, and the signature at that offset. Each replacement swaps four bytes for four, so the
// length stays 128.
std::string ExecutableImage(std::uint32_t signature) {
  std::string image(128, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image.replace(60, 4, LittleEndian32(64));
  image.replace(64, 4, LittleEndian32(signature));
  return image;
}

TEST(ZipWriter, ExternalAttributesComeFromTheSourceFile) {
  // Taking away write permission clears 0x00800000 and sets the lowest bit; a recognised program
  // image adds 0x00400000. The last two cases show that an .exe suffix is not enough: one has an
  // unknown signature, the other ends before byte 60.
  const std::vector<AttributeCase> cases = {
      {"writable.xml", "text", 0644, 0x81800020},
      {"readonly.xml", "text", 0444, 0x81000021},
      {"program.exe", ExecutableImage(0x00004550), 0644, 0x81C00020},
      {"library.dll", ExecutableImage(0x0000454E), 0444, 0x81400021},
      {"fake.exe", ExecutableImage(0x12345678), 0644, 0x81800020},
      {"short.exe", "MZ but far too short to be an image", 0644, 0x81800020},
  };
  TempFolder temp;
  for (const auto& c : cases) {
    // The mode is set after writing, since a file made read-only first could not be filled by an
    // ordinary user.
    PutFile(temp / ("src/" + c.name), c.content);
    ::chmod((temp / ("src/" + c.name)).c_str(), c.mode);
  }
  ReadArchive archive = RebuildAndRead(temp);
  for (const auto& c : cases) {
    const ReadEntry* entry = Find(archive, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->externalAttributes, c.expected) << c.name;
  }
}

TEST(ZipWriter, ArchiveSuffixesAreStoredAndEverythingElseDeflated) {
  // Letter case does not matter, and only the text from the last dot on counts: "t.gz.xml" is
  // deflated and ".gz" is stored. "zip" has no dot and "z.zipx" goes on past the suffix, so both
  // are deflated.
  const std::vector<std::pair<std::string, int>> cases = {
      {"x.ZIP", 0}, {"y.tgz", 0},   {"a.Z", 0},      {"b.gz", 0},     {"c.arc", 0}, {"d.Zoo", 0},
      {"e.lzh", 0}, {"f.ARJ", 0},   {"z.zipx", 8},   {"zip", 8},      {"t.gz.xml", 8}, {"content.xml", 8},
      {"p.png", 8}, {".gz", 0},
  };
  TempFolder temp;
  const std::string content = "some member data, some member data, some member data";
  for (const auto& [name, method] : cases) PutFile(temp / ("src/" + name), content);
  ReadArchive archive = RebuildAndRead(temp);
  ASSERT_EQ(archive.entries.size(), cases.size());
  for (const auto& [name, method] : cases) {
    const ReadEntry* entry = Find(archive, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->method, method) << name;
    // Deflated members carry flag 0x0002, which tells of the compression level used; stored ones
    // carry no flags.
    EXPECT_EQ(entry->centralFlags, method == 8 ? 0x0002 : 0x0000) << name;
    EXPECT_EQ(Content(*entry), content) << name;
    EXPECT_EQ(entry->crc32, Crc32(content)) << name;
    if (method == 0) {
      EXPECT_EQ(entry->compressedSize, entry->uncompressedSize) << name;
    }
  }
}

TEST(ZipWriter, AnEmptyMemberIsTheTwoByteDeflateStream) {
  TempFolder temp;
  PutFile(temp / "src/empty.xml", "");
  ReadArchive archive = RebuildAndRead(temp);
  ASSERT_EQ(archive.entries.size(), 1u);
  const ReadEntry& entry = archive.entries[0];
  EXPECT_EQ(entry.method, 8);
  // The length is given because the second byte is zero and would end a C string. The ten bits are
  // a final block with fixed codes (3 bits) and its end mark (7 zeros), padded to two bytes. The
  // member stays deflated although this is longer than its content.
  EXPECT_EQ(entry.data, std::string("\x03\x00", 2));
  EXPECT_EQ(entry.crc32, 0u);
  EXPECT_EQ(entry.compressedSize, 2u);
  EXPECT_EQ(entry.uncompressedSize, 0u);
}

TEST(ZipWriter, AMemberLongerThanItsFileSizeSaysIsWrittenWhole) {
  // /proc files state a size of 0 and hold more, so the encoded bytes
  // outgrow the room sized from the file's size, stored and deflated alike.
  const std::string source = "/proc/self/maps";
  TempFolder temp;
  ZipArchive archive(temp / "out.odg");
  // The two suffixes pick the method, .zip being stored and .txt deflated, so one source exercises
  // both ways.
  ASSERT_EQ(archive.AddFile("maps.zip", source), 0);
  ASSERT_EQ(archive.AddFile("maps.txt", source), 0);
  ASSERT_EQ(archive.Close(), 0);
  ReadArchive read = ReadArchiveFile(temp / "out.odg");
  ASSERT_EQ(read.entries.size(), 2u);
  // Each entry is checked against its own sizes and checksum and not against the other, as the
  // process's memory map may change between the two reads.
  for (const ReadEntry& entry : read.entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_GT(entry.uncompressedSize, 1000u);
    EXPECT_EQ(Content(entry).size(), entry.uncompressedSize);
    EXPECT_EQ(Crc32(Content(entry)), entry.crc32);
    // The stack is listed late in the map, so finding it shows that the tail was not cut off.
    EXPECT_NE(Content(entry).find("[stack]"), std::string::npos);
  }
}

TEST(ZipWriter, DrawingFolderBecomesAPackageThatPythonReads) {
  TempFolder temp;
  // The order here is deliberately not that of the archive. The positions matter, as the expected
  // order below is built from them by index.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"content.xml", "<office:document-content/>"},
      {"mimetype", "application/vnd.oasis.opendocument.graphics"},
      {"META-INF/manifest.xml", "<manifest:manifest/>"},
      {"Pictures/a.png", std::string("\x89PNG\r\n\x1a\n", 8) + LargeContent()},
      {"Pictures/nested/b.zip", LargeContent()},
      {"Thumbnails/thumbnail.png", "thumb"},
      {"styles.xml", ""},
  };
  for (const auto& [name, content] : files) PutFile(temp / ("src/" + name), content);
  // An empty folder must leave no trace; an entry for it would upset the comparison of names.
  fs::create_directories(temp / "src/Configurations2/empty");
  ReadArchive archive = RebuildAndRead(temp);

  // The mimetype first, stored and bare, so package readers find it; the rest by name.
  std::vector<std::pair<std::string, std::string>> inOrder = {files[1], files[2], files[3], files[4], files[5],
                                                              files[0], files[6]};
  std::vector<std::string> names;
  for (const auto& entry : archive.entries) names.push_back(entry.name);
  std::vector<std::string> expectedNames;
  for (const auto& [name, content] : inOrder) expectedNames.push_back(name);
  // Names sort by byte, so capitals come before small letters: META-INF, Pictures and Thumbnails
  // precede content.xml and styles.xml.
  EXPECT_EQ(names, expectedNames);
  ASSERT_FALSE(archive.entries.empty());
  const ReadEntry& mimetype = archive.entries[0];
  EXPECT_EQ(mimetype.method, 0);
  EXPECT_EQ(mimetype.centralFlags, 0);
  EXPECT_EQ(mimetype.localExtra, "");
  EXPECT_EQ(mimetype.centralExtra, "");
  EXPECT_EQ(mimetype.data, files[1].second);
  // Starts after the mimetype, the one member without timestamps. The 17 and 9 bytes are the full
  // sizes of the local and central extra fields.
  for (std::size_t i = 1; i < archive.entries.size(); ++i) {
    EXPECT_EQ(archive.entries[i].localExtra.size(), 17u) << archive.entries[i].name;
    EXPECT_EQ(archive.entries[i].centralExtra.size(), 9u) << archive.entries[i].name;
    EXPECT_EQ(Content(archive.entries[i]), inOrder[i].second) << archive.entries[i].name;
  }
  // A reader independent of this project's code must see the same members, which guards against
  // the writer and the test's own reader sharing a mistake.
  EXPECT_EQ(PythonZipListing(temp / "out.odg"), ExpectedZipListing(inOrder));
}

TEST(ZipWriter, ArchiveIsTheSameByteForByteOnAnyNumberOfThreads) {
  TempFolder temp;
  PutFile(temp / "src/mimetype", "application/vnd.oasis.opendocument.graphics");
  PutFile(temp / "src/empty.xml", "");
  PutFile(temp / "src/nested.zip", LargeContent());
  for (int i = 0; i < 24; ++i) {
    // The lengths run 1, 9001, 18001 and so on up to 63001 for i = 7; from i = 8 on, substr stops
    // at the full 70000 bytes. Such uneven work lets threads finish members out of order.
    std::string content = LargeContent().substr(0, static_cast<std::size_t>(i) * 9000 + 1);
    PutFile(temp / ("src/Pictures/p" + std::to_string(i) + ".bmp"), content);
  }
  PutFile(temp / "src/content.xml", LargeContent() + LargeContent() + LargeContent());
  // Stand-ins follow the salvaged members; one whose name was salvaged is left out.
  PutFile(temp / "stand-ins/Pictures/lost.png", "blank");
  PutFile(temp / "stand-ins/Pictures/p3.bmp", "blank");
  // A first read may move the files' access times, which the archive records.
  ASSERT_EQ(ZipWriter::Rebuild(temp / "src", temp / "warm.odg", temp / "stand-ins", 1).error, 0);
  // This second run on one thread is the reference; the one before it only settles the access
  // times.
  ASSERT_EQ(ZipWriter::Rebuild(temp / "src", temp / "single.odg", temp / "stand-ins", 1).error, 0);
  const std::string single = ReadFileBytes(temp / "single.odg");
  for (unsigned threads : {2u, 3u, 8u}) {
    RebuildResult result = ZipWriter::Rebuild(temp / "src", temp / "parallel.odg", temp / "stand-ins", threads);
    ASSERT_EQ(result.error, 0) << threads;
    EXPECT_EQ(result.entries, 29) << threads;
    // Compared as a plain truth value so that a failure does not print two whole archives.
    EXPECT_TRUE(ReadFileBytes(temp / "parallel.odg") == single) << threads << " threads";
  }
}

// Deeper than the descriptors a process may hold open at once by default.
TEST(ZipWriter, ListsAndWipesFilesBelowDeeplyNestedFolders) {
  TempFolder temp;
  constexpr int kDepth = 1500;
  std::string relative;
  fs::create_directories(temp / "src");
  int at = ::open((temp / "src").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(at, "d", 0700), 0) << i;
    // The child is opened before its parent is closed, so the set-up itself holds no more than two
    // of these descriptors at a time, however deep it goes.
    int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = next;
    relative += "d/";
    // At i = 10 the path has eleven levels of "d/", 22 characters, which is where the 22 in the
    // expected name comes from.
    if (i == 10) PutFile(temp / ("src/" + relative + "shallow.xml"), "s");
  }
  int file = ::openat(at, "deep.xml", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(at);
  // Both paths agree for 22 characters; then the "d" of the next folder sorts before the "s" of
  // shallow.xml, so the deepest file comes first.
  EXPECT_EQ(ZipWriter::MemberNames(temp / "src"),
            (std::vector<std::string>{relative + "deep.xml", relative.substr(0, 22) + "shallow.xml"}));
  WipeFolder(temp / "src");
  EXPECT_FALSE(fs::exists(temp / "src"));
}

TEST(ZipWriter, AFolderWithoutFilesGivesTheBareEndRecord) {
  for (bool exists : {true, false}) {
    TempFolder temp;
    if (exists) fs::create_directories(temp / "src/empty/emptier");
    ASSERT_EQ(ZipWriter::Rebuild(temp / "src", temp / "out.odg").error, 0) << exists;
    // The record is 22 bytes: the signature and 18 zeros, since the counts, size, offset and
    // comment length are all zero. A source folder that does not exist gives the same result and
    // is no error.
    EXPECT_EQ(ReadFileBytes(temp / "out.odg"), std::string("PK\x05\x06", 4) + std::string(18, '\0')) << exists;
  }
}

TEST(ZipWriter, LeavesOutEverythingButRegularFiles) {
  TempFolder temp;
  PutFile(temp / "src/kept.xml", "kept");
  PutFile(temp / "secret.txt", "secret");
  // Opening a pipe for reading normally waits for a writer, so a rebuild that treated it as a file
  // could hang here.
  ASSERT_EQ(::mkfifo((temp / "src/pipe.xml").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((temp / "secret.txt").c_str(), (temp / "src/link.xml").c_str()), 0);
  // This link leads back to the folder that holds src, so following it would bring in secret.txt
  // and then src again without end.
  ASSERT_EQ(::symlink(temp.path().c_str(), (temp / "src/Pictures").c_str()), 0);
  // Names of up to 259 bytes fit the format's record; longer ones are left out.
  const std::string longest = std::string(200, 'a') + "/" + std::string(58, 'b');
  // 200 + 1 + 58 makes 259 bytes, and the extra "c" below makes 260. The name is split by a slash
  // because common file systems allow only 255 bytes for one part.
  PutFile(temp / ("src/" + longest), "fits");
  PutFile(temp / ("src/" + longest + "c"), "too long");
  ReadArchive archive = RebuildAndRead(temp);
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(archive.entries[0].name, longest);
  EXPECT_EQ(archive.entries[1].name, "kept.xml");
}

TEST(ZipWriter, ReplacesAnExistingOutputWhenTheRebuildSucceeds) {
  TempFolder temp;
  PutFile(temp / "src/content.xml", "new content");
  // The old output is longer than the new archive, so bytes left over from it would show in the
  // comparison with the fresh one.
  PutFile(temp / "out.odg", std::string(5000, 'o'));
  ASSERT_EQ(ZipWriter::Rebuild(temp / "src", temp / "out.odg").error, 0);
  ASSERT_EQ(ZipWriter::Rebuild(temp / "src", temp / "fresh.odg").error, 0);
  EXPECT_EQ(ReadFileBytes(temp / "out.odg"), ReadFileBytes(temp / "fresh.odg"));
  // The listing also shows that no temporary file stays behind beside the output.
  EXPECT_EQ(NamesIn(temp.path()), (std::vector<std::string>{"fresh.odg", "out.odg", "src"}));
}

TEST(ZipWriter, ALinkAtTheOutputIsReplacedNotWrittenThrough) {
  TempFolder temp;
  PutFile(temp / "src/content.xml", "content");
  PutFile(temp / "elsewhere.txt", "someone else's file");
  ASSERT_EQ(::symlink((temp / "elsewhere.txt").c_str(), (temp / "out.odg").c_str()), 0);
  ASSERT_EQ(ZipWriter::Rebuild(temp / "src", temp / "out.odg").error, 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp / "out.odg")));
  EXPECT_EQ(ReadFileBytes(temp / "elsewhere.txt"), "someone else's file");
}

TEST(ZipWriter, AnOutputThatCannotBeCreatedIsReported) {
  TempFolder temp;
  PutFile(temp / "src/content.xml", "content");
  RebuildResult result = ZipWriter::Rebuild(temp / "src", temp / "missing/out.odg");
  // The writer reports the system's error and does not create the missing parent folder.
  EXPECT_EQ(result.error, ENOENT);
  EXPECT_FALSE(fs::exists(temp / "missing"));
}

TEST(ZipWriter, AnUnreadableMemberFailsTheRebuildAndKeepsTheOldOutput) {
  TempFolder temp;
  PutFile(temp / "src/content.xml", LargeContent());
  PutFile(temp / "src/zz.xml", "unreadable");
  ::chmod((temp / "src/zz.xml").c_str(), 0);
  PutFile(temp / "out.odg", "the archive saved last time");
  RebuildResult result;
  {
    // Root may read a file whatever its mode, so the rebuild runs while this object is alive. The
    // block ends it before the checks, which is why the result is declared outside.
    FilePermissionsEnforced enforced;
    ASSERT_TRUE(enforced.ok());
    result = ZipWriter::Rebuild(temp / "src", temp / "out.odg");
  }
  EXPECT_EQ(result.error, EACCES);
  // The failed member is named by its path within the source folder. It sorts after content.xml,
  // so the failure comes with a good member ahead of it.
  EXPECT_EQ(result.failedMember, "zz.xml");
  EXPECT_EQ(ReadFileBytes(temp / "out.odg"), "the archive saved last time");
  EXPECT_EQ(NamesIn(temp.path()), (std::vector<std::string>{"out.odg", "src"}));
}

// A full disk, as far as the writer can tell: writes beyond a size limit fail.
TEST(ZipWriter, AWriteFailureFailsTheRebuildAndKeepsTheOldOutput) {
  TempFolder temp;
  // The .zip suffix keeps the member stored, so its 140000 bytes reach the disk at full size and
  // surely pass the 65536-byte limit.
  PutFile(temp / "src/big.zip", LargeContent() + LargeContent());
  PutFile(temp / "out.odg", "the archive saved last time");
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Unless this signal is ignored, passing the limit kills the process; ignored, it lets the write
  // fail with EFBIG.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered, because an ordinary user could not raise the hard limit again
  // afterwards.
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  RebuildResult result = ZipWriter::Rebuild(temp / "src", temp / "out.odg");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result.error, EFBIG);
  EXPECT_EQ(ReadFileBytes(temp / "out.odg"), "the archive saved last time");
  EXPECT_EQ(NamesIn(temp.path()), (std::vector<std::string>{"out.odg", "src"}));
}

// Whatever name bytes the damaged archive held come back; bit 11 marks the
// names that are UTF-8 beyond ASCII, and only those.
// UTF-8 and ASCII names keep their bytes; a name in another encoding comes
// back as its text, for a package's names are UTF-8 and its manifest must
// name every member as the archive does.
TEST(ZipWriter, MemberNamesRoundTripAsTextThroughScanSalvageAndRebuild) {
  // The first name is valid UTF-8 beyond ASCII, the next two are not valid UTF-8, and the last is
  // ASCII.
  const std::vector<std::string> names = {"caf\xC3\xA9.xml", "Pictures/\xE9t\xE9.png", "\xFF\x80.bin", "plain.xml"};
  TempFolder temp;
  ZipBuilder damaged;
  // Puts the first local header after some other bytes, so the scan has to search for it.
  damaged.Raw("junk");
  for (const auto& name : names) damaged.Deflated(name, "data of " + name);
  damaged.WriteTo(temp / "damaged.odg");
  RecordingView view;
  std::atomic<int> running{1};
  const auto scanned = ScanLocalHeaders(view, temp / "damaged.odg", running);
    ASSERT_TRUE(scanned);
  fs::create_directories(temp / "src");
  // The one scan result feeds both ways out, first to files in a folder and then to memory, so any
  // difference between them arises after the scan.
  SalvageFile(view, temp / "src", *scanned);
  MemorySink memory;
  SalvageFile(view, memory, *scanned);
  // The save run's way through the work area, and the fuzzers' way in memory.
  for (const ReadArchive& archive : {RebuildAndRead(temp), ReadArchiveBytes(ArchiveInMemory(memory.members()))}) {
    for (const auto& raw : names) {
      // The entry is looked up by the converted name, while its content was built from the raw
      // bytes and must come back unchanged.
      const std::string name = MemberNameText(raw);
      const ReadEntry* entry = Find(archive, name);
      ASSERT_NE(entry, nullptr) << Hex(name) << " missing from the rebuilt archive";
      EXPECT_EQ(Content(*entry), "data of " + raw);
      // 0x0800 is bit 11. The names converted from another encoding need it too, since what the
      // archive holds is their UTF-8 text.
      const std::uint16_t utf8 = raw == "plain.xml" ? 0 : 0x0800;
      EXPECT_EQ(entry->centralFlags & 0x0800, utf8) << Hex(name);
      EXPECT_EQ(entry->localFlags & 0x0800, utf8) << Hex(name);
    }
  }
}

struct TimeCase {
  std::time_t written;
  std::uint32_t expected;
};

// Extended timestamps keep the time of day but hold the year inside 1970..2037.
TEST(ZipWriter, ExtendedTimestampsClampTheYear) {
  // A year outside the range moves the date to the nearest end of it: 1965 becomes January 1st
  // 1970 and 2040 becomes December 31st 2037. The time of day stays, so 10:20:30 on the first day
  // is 36000 + 1200 + 30 = 37230.
  const std::vector<TimeCase> cases = {
      {-143473170, 37230},            // 1965-06-15 10:20:30 -> 1970-01-01 10:20:30
      {2224756800, 2145873600},       // 2040-07-01 12:00:00 -> 2037-12-31 12:00:00
      {k2021_03_04_050608, k2021_03_04_050608},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    PutFile(temp / "src/a.xml", "a");
    SetFileTimes(temp / "src/a.xml", c.written, c.written);
    ReadArchive archive = RebuildAndRead(temp);
    ASSERT_EQ(archive.entries.size(), 1u);
    const ReadEntry& entry = archive.entries[0];
    // The first time starts at byte 5, after tag (2), length (2) and flags (1), and the access
    // time four bytes on. The central field holds only the first.
    EXPECT_EQ(U32At(entry.localExtra, 5), c.expected) << c.written << " modification";
    EXPECT_EQ(U32At(entry.localExtra, 9), c.expected) << c.written << " access";
    EXPECT_EQ(U32At(entry.centralExtra, 5), c.expected) << c.written << " central";
  }
}

// Times move by today's offset from UTC and are then read as standard time,
// so a summer date in a zone with daylight saving comes out shifted by it.
TEST(ZipWriter, TimesAreMovedByTodaysOffsetAndReadAsStandardTime) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The offset depends on the day the test runs, 3600 in winter and 7200 in summer, so the
  // expectations are computed from it.
  const long todaysOffset = local.tm_gmtoff, standardOffset = 3600;
  TempFolder temp;
  const std::time_t summer = 1625140800;  // 2021-07-01 12:00:00 UTC
  PutFile(temp / "src/a.xml", "a");
  SetFileTimes(temp / "src/a.xml", summer, summer);
  // The rebuild has to happen while the zone is changed. UTC is put back before the checks, as
  // other tests expect times in it.
  ReadArchive archive = RebuildAndRead(temp);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  ASSERT_EQ(archive.entries.size(), 1u);
  // Run in summer this gives 7200 - 3600, one hour more than the file's time; run in winter the
  // two cancel out and the time is unchanged.
  EXPECT_EQ(U32At(archive.entries[0].localExtra, 5), summer + todaysOffset - standardOffset);
  const std::uint32_t hour = static_cast<std::uint32_t>(12 + todaysOffset / 3600);
  // 41 is 2021 counted from 1980, followed by month and day. In the combined value the date takes
  // the upper 16 bits and the hour starts at bit 11; minutes and seconds are zero. A summer run
  // gives hour 14, a winter run 13.
  const std::uint32_t dosDate = (41u << 9) | (7u << 5) | 1u;
  EXPECT_EQ(archive.entries[0].dosTime, (dosDate << 16) | (hour << 11));
}

}  // namespace
