// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/save_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "jobs/work_area.h"
#include "tests/jobs/archive_reader.h"
#include "tests/jobs/job_fixtures.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;
namespace fs = std::filesystem;

namespace {

// Runs SaveRun on rows whose work folders are filled by hand, so no repair is needed first, and
// compares the recorded calls, the log lines and the names left in the destination. List has to
// come before Run in each test: it builds the view, the member folders and the row marks that
// SaveRun reads. Opening, Ending and ClosingMessage hold the calls that frame a run. The last two
// tests call CopyMedia directly on plain folders.
const std::string kAsterisks = "log black: " + std::string(85, '*');
const std::string kUnderscores = "log black: " + std::string(64, '_');

std::vector<std::string> Logs(const std::vector<std::string>& calls) {
  std::vector<std::string> logs;
  // Only log calls are kept, without their leading "log ": "log red: x" becomes "red: x".
  // Expectations built from kAsterisks and kUnderscores cut the same four characters.
  for (const auto& call : calls)
    if (call.rfind("log ", 0) == 0) logs.push_back(call.substr(4));
  return logs;
}

// Three members count as pictures, one of them in a subfolder with an upper-case extension and one
// a thumbnail. The svg must reach the archive but not the media folder.
const std::map<std::string, std::string> kDrawing = {
    {"mimetype", "application/vnd.oasis.opendocument.graphics"},
    {"content.xml", "<office:document-content/>"},
    {"Pictures/a.png", "picture a"},
    {"Pictures/deep/b.JPG", "picture b"},
    {"Thumbnails/thumbnail.png", "thumbnail"},
    {"Pictures/vector.svg", "<svg/>"},
};
const std::map<std::string, std::string> kNoPictures = {{"content.xml", "<office:document-content/>"}};

struct SaveRunTest : testing::Test {
  void SetUp() override {
    WipeFolder(WorkAreaRoot());
    // SaveRun refuses a destination that does not exist, so it is made before each test.
    fs::create_directories(destination);
  }
  // Lists `paths`, and makes the rows in `repaired` repaired with these members.
  RecordingView& List(std::vector<std::string> paths, const std::map<std::size_t, std::map<std::string, std::string>>& repaired) {
    // The list is kept because the folder of a row is worked out from the whole list, both here
    // and in tests that look into it later.
    rows = paths;
    // Each call makes a new view, so its record starts empty, and a reference returned by an
    // earlier call is no longer valid.
    view = std::make_unique<RecordingView>(paths);
    for (const auto& [row, files] : repaired) {
      MakeFileFolder(rows, row, files);
      // SaveRun goes by this mark: a row without it is reported as not repaired, even if other
      // rows are saved.
      view->rows[row].data = 1;
      view->rows[row].image = RowImage::Repaired;
    }
    view->destination = destination;
    return *view;
  }
  void Run() { SaveRun(*view, running); }
  std::vector<std::string> LogsOf(const std::string& path) const {
    std::vector<std::string> mine;
    // The space after the path is part of the search, so a line about a longer path that merely
    // begins the same way is not picked up.
    for (const auto& line : view->logLines)
      if (line.find(": " + path + " ") != std::string::npos) mine.push_back(line);
    return mine;
  }

  // Must stay declared before destination, whose initialiser uses it; members are built in this
  // order.
  TempFolder temp;
  std::string destination = temp / "out";
  std::vector<std::string> rows;
  std::unique_ptr<RecordingView> view;
  // Starts at 0, unlike in the repair tests. SaveRun raises it itself for the length of the run,
  // sets it back at the end, and stops early if it is cleared in between.
  std::atomic<int> running{0};
};

// The calls that start the run before the rows and end it after them.
std::vector<std::string> Opening(std::size_t count) {
  // The total is set to 0 twice: once while the old stage is still shown, and again after the new
  // range is in place.
  return {"progress file 0", "progress total 0", "stage saving", "range total 0.." + std::to_string(count),
          "progress total 0"};
}
std::vector<std::string> Ending(std::size_t count, const std::string& message) {
  // The view must leave the saving stage before the message opens, so that the window is usable
  // again by then.
  return {"progress total " + std::to_string(count), "log black: Saving processing completed....", kUnderscores,
          "stage saved", "message 64 owned: " + message};
}
// The folder appears twice, as the link's target and as its text. It is inserted unescaped here,
// so callers pass only names without markup characters.
std::string ClosingMessage(const std::string& shown) {
  return "File(s) saving process has been completed.Saved file(s) location is:<br><a href='" + shown + "'>" + shown +
         "</a>";
}

TEST_F(SaveRunTest, SavesARepairedRowWithTheViewLockedAndUnlockedInOrder) {
  // The listed file is never created on disk: saving works from the row's work folder and takes
  // just the name from this path.
  const std::string path = temp / "plans/site.odg";
  List({path}, {{0, kDrawing}});
  Run();
  // The complete list of calls is compared, so an extra call or a changed order fails as well.
  std::vector<std::string> expected = Opening(1);
  for (const auto& line : {"log black: " + path + " saving of file starts....",
                           "log green: " + path + " saving of file done....", kAsterisks, std::string("progress total 1")})
    expected.push_back(line);
  for (const auto& call : Ending(1, ClosingMessage(destination))) expected.push_back(call);
  EXPECT_EQ(view->calls, expected);
  EXPECT_EQ(running.load(), 0);

  ReadArchive archive = ReadArchiveFile(destination + "/ODGFIX_site.odg");
  EXPECT_TRUE(archive.problems.empty());
  EXPECT_EQ(archive.entries.size(), kDrawing.size());
  // Nothing but the finished archive may remain, so a temporary file left beside it would show.
  EXPECT_EQ(NamesIn(destination), std::vector<std::string>{"ODGFIX_site.odg"});
}

TEST_F(SaveRunTest, ExtractMediaCopiesEveryPictureSideBySide) {
  const std::string path = temp / "site.odg";
  List({path}, {{0, kDrawing}}).extractMedia = true;
  Run();
  EXPECT_EQ(LogsOf(path), (std::vector<std::string>{"black: " + path + " saving of file starts....",
                                                    "black: " + path + " Media extration is done....",
                                                    "green: " + path + " saving of file done...."}));
  const std::string media = destination + "/site.odg_MediaContent";
  // Folders are flattened: Pictures/deep/b.JPG arrives as b.JPG next to the thumbnail. The svg is
  // left out.
  EXPECT_EQ(NamesIn(media), (std::vector<std::string>{"a.png", "b.JPG", "thumbnail.png"}));
  EXPECT_EQ(ReadFileBytes(media + "/b.JPG"), "picture b");
}

TEST_F(SaveRunTest, ExtractMediaWithoutPicturesLeavesNoMediaFolder) {
  const std::string path = temp / "site.odg";
  List({path}, {{0, kNoPictures}}).extractMedia = true;
  Run();
  EXPECT_EQ(LogsOf(path), (std::vector<std::string>{"black: " + path + " saving of file starts....",
                                                    "black: " + path + " no media content is present in the file....",
                                                    "green: " + path + " saving of file done...."}));
  // An empty media folder would appear as a second name here.
  EXPECT_EQ(NamesIn(destination), std::vector<std::string>{"ODGFIX_site.odg"});
}

TEST_F(SaveRunTest, AMediaFolderThatCannotBeMadeIsAWarningWithMkdirsOwnError) {
  const std::string path = temp / "site.odg";
  List({path}, {{0, kDrawing}}).extractMedia = true;
  // A regular file already has the folder's name, so mkdir fails with EEXIST. The row is still
  // saved and ends in green; just the media step is given up.
  PutFile(destination + "/site.odg_MediaContent", "a file in the way");
  Run();
  EXPECT_EQ(LogsOf(path),
            (std::vector<std::string>{"black: " + path + " saving of file starts....",
                                      "black: " + path + " media folder could not be created: " +
                                          std::system_category().message(EEXIST) + "....",
                                      "green: " + path + " saving of file done...."}));
  EXPECT_TRUE(fs::is_regular_file(destination + "/ODGFIX_site.odg"));
}

TEST_F(SaveRunTest, ALongFileNameIsSavedAndLeavesNoTemporaryFile) {
  // 241 + 4 characters make a name of 245, and the prefix adds 7. With the usual limit of 255
  // bytes only three are left, so a temporary name formed by adding a longer ending would not fit.
  const std::string name = std::string(241, 'n') + ".odg";  // "ODGFIX_" + name: 252 bytes
  const std::string path = temp / name;
  List({path}, {{0, kNoPictures}});
  Run();
  EXPECT_EQ(LogsOf(path).back(), "green: " + path + " saving of file done....");
  EXPECT_EQ(NamesIn(destination), std::vector<std::string>{"ODGFIX_" + name});
}

TEST_F(SaveRunTest, RebuiltArchivesAndMediaFilesFollowTheUmask) {
  const std::string path = temp / "site.odg";
  List({path}, {{0, kDrawing}}).extractMedia = true;
  // The second run writes over the files of the first, so it also shows that a replaced file takes
  // the mode of the current mask. The masks give 0640 and then 0664.
  for (mode_t mask : {mode_t{027}, mode_t{002}}) {
    const mode_t before = ::umask(mask);
    Run();
    ::umask(before);
    const mode_t expected = 0666 & ~mask;
    for (const std::string written : {"/ODGFIX_site.odg", "/site.odg_MediaContent/a.png"}) {
      struct stat st {};
      ASSERT_EQ(::stat((destination + written).c_str(), &st), 0) << written;
      // 07777 drops the file-type bits and keeps the permission bits together with the set-id and
      // sticky bits.
      EXPECT_EQ(st.st_mode & 07777, expected) << written << " under umask 0" << std::oct << mask;
    }
  }
}

TEST_F(SaveRunTest, RowsNotRepairedAreReportedAndNothingIsWritten) {
  const std::string a = temp / "a.odg", b = temp / "b.odg";
  List({a, b}, {});
  Run();
  // A row that was not repaired gets no "starts" line, just the refusal and the asterisks.
  EXPECT_EQ(Logs(view->calls),
            (std::vector<std::string>{"red: " + a + " cannot be saved,as it is not Repaired.", kAsterisks.substr(4),
                                      "red: " + b + " cannot be saved,as it is not Repaired.", kAsterisks.substr(4),
                                      "black: Saving processing completed....", kUnderscores.substr(4)}));
  EXPECT_TRUE(NamesIn(destination).empty());
  // The closing message comes even though nothing was saved.
  ASSERT_EQ(view->messages.size(), 1u);
  EXPECT_EQ(view->messages[0], ClosingMessage(destination));
}

TEST_F(SaveRunTest, AnEmptyListLogsOnlyTheClosingLines) {
  List({}, {});
  Run();
  std::vector<std::string> expected = Opening(0);
  for (const auto& call : Ending(0, ClosingMessage(destination))) expected.push_back(call);
  EXPECT_EQ(view->calls, expected);
}

TEST_F(SaveRunTest, AnInvalidDestinationIsRefusedBeforeAnythingChanges) {
  PutFile(temp / "file.txt", "not a folder");
  // One case each for an empty path, a path that does not exist and a path that is not a folder.
  for (const std::string& bad : {std::string(), temp / "missing", temp / "file.txt"}) {
    // Listing again in each turn gives a new view, so the single message expected below belongs to
    // this path alone.
    List({temp / "a.odg"}, {{0, kDrawing}});
    view->destination = bad;
    Run();
    // The message is the only call: neither the stage nor a progress bar has been touched, so
    // there is nothing to undo after a refusal.
    EXPECT_EQ(view->calls, std::vector<std::string>{"message 64: Please select a valid folder path."}) << bad;
    EXPECT_EQ(running.load(), 0) << bad;
  }
}

TEST_F(SaveRunTest, ADestinationWithATrailingSeparatorIsUsedOnceAndShownAsTyped) {
  const std::string path = temp / "site.odg";
  List({path}, {{0, kNoPictures}}).destination = destination + "/";
  Run();
  EXPECT_TRUE(fs::is_regular_file(destination + "/ODGFIX_site.odg"));
  ASSERT_EQ(view->messages.size(), 1u);
  // The message shows the text as it was entered, with the slash, although the file is found under
  // the path without a doubled one.
  EXPECT_EQ(view->messages[0], ClosingMessage(destination + "/"));
}

// The closing message is markup: the folder name must come back from it.
std::string Unescaped(std::string text) {
  // "&amp;" has to come last. Decoded first, it would turn "&amp;lt;" into "&lt;", which the next
  // step would wrongly make "<".
  for (auto [entity, plain] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                               {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), plain);
  }
  return text;
}

TEST_F(SaveRunTest, TheClosingMessageEscapesTheDestination) {
  // The name holds an apostrophe, both angle brackets and an ampersand, the characters that could
  // break out of the link or be read as an entity.
  destination = temp / "it's <new> & old";
  fs::create_directories(destination);
  List({}, {});
  Run();
  ASSERT_EQ(view->messages.size(), 1u);
  const std::string message = view->messages[0];
  const std::string head = "File(s) saving process has been completed.Saved file(s) location is:<br><a href='";
  // Asserted because the cuts below count from the end of this text.
  ASSERT_EQ(message.rfind(head, 0), 0u) << message;
  const auto hrefEnd = message.find("'>", head.size());
  ASSERT_NE(hrefEnd, std::string::npos);
  const std::string href = message.substr(head.size(), hrefEnd - head.size());
  // 2 is the length of "'>" and 4 that of "</a>". Without this check a message that is too short
  // would make the unsigned subtraction below wrap around.
  ASSERT_GE(message.size(), hrefEnd + 2 + 4);
  const std::string text = message.substr(hrefEnd + 2, message.size() - hrefEnd - 2 - 4);
  EXPECT_EQ(message.substr(message.size() - 4), "</a>");
  for (const std::string& part : {href, text}) {
    // A raw quote would end the attribute and a raw bracket would start or end a tag. The
    // ampersand is covered by the next check, since decoding has to give back the exact folder
    // name.
    EXPECT_EQ(part.find_first_of("'<>"), std::string::npos) << part;
    EXPECT_EQ(Unescaped(part), destination) << part;
  }
}

TEST_F(SaveRunTest, StopIsObeyedAtTheNextRepairedRow) {
  const std::string a = temp / "a.odg", b = temp / "b.odg", c = temp / "c.odg", d = temp / "d.odg";
  // Rows 0 and 2 are repaired, 1 and 3 are not. After the stop, row 1 still gets its ordinary
  // refusal; row 2 is the first to notice, and from there on every row is reported as stopped, row
  // 3 included.
  List({a, b, c, d}, {{0, kNoPictures}, {2, kNoPictures}});
  view->onLog = [&](const std::string& text) {
    // The view hands the hook the raw text with its line ending, which the recorded log lines do
    // not show. The stop thus arrives when the first row is finished, before the second begins.
    if (text == a + " saving of file done....\r\n") running = 0;
  };
  Run();
  EXPECT_EQ(Logs(view->calls),
            (std::vector<std::string>{
                "black: " + a + " saving of file starts....", "green: " + a + " saving of file done....",
                kAsterisks.substr(4), "red: " + b + " cannot be saved,as it is not Repaired.", kAsterisks.substr(4),
                "black: " + c + " file is not saving as process has been stop by the user.... ",
                "red: " + c + " not saved....", kAsterisks.substr(4),
                "black: " + d + " file is not saving as process has been stop by the user.... ",
                "red: " + d + " not saved....", kAsterisks.substr(4), "black: Saving processing completed....",
                kUnderscores.substr(4)}));
  EXPECT_EQ(view->rows[0].data, 1);
  // A stopped row loses its mark although its image is kept, while the row already saved keeps
  // both.
  EXPECT_EQ(view->rows[2].data, 0);
  EXPECT_EQ(view->rows[2].image, RowImage::Repaired);  // the image stays
  EXPECT_EQ(NamesIn(destination), std::vector<std::string>{"ODGFIX_a.odg"});
  std::vector<std::string> progress;
  for (const auto& call : view->calls)
    if (call.rfind("progress total", 0) == 0) progress.push_back(call);
  // There is no 3: stopped rows do not move the bar, and the end of the run sets it straight to
  // the full count of 4.
  EXPECT_EQ(progress, (std::vector<std::string>{"progress total 0", "progress total 0", "progress total 1",
                                                "progress total 2", "progress total 4"}));
  EXPECT_EQ(view->messages.size(), 1u);
}

TEST_F(SaveRunTest, AFailedRebuildIsLoggedRedAndKeepsTheEarlierArchive) {
  const std::string path = temp / "site.odg";
  auto members = kNoPictures;
  // This is the one member that cannot be read; content.xml beside it stays readable, so the
  // rebuild fails on part of its input and not on an empty folder.
  members["zz.xml"] = std::string(100000, 'z');
  List({path}, {{0, members}}).extractMedia = true;
  const std::string unreadable = FileFolderPath(rows, 0) + "/zz.xml";
  ::chmod(unreadable.c_str(), 0);
  // Stands for an archive from an earlier run under the very name this row will use.
  PutFile(destination + "/ODGFIX_site.odg", "saved last time");
  {
    FilePermissionsEnforced enforced;
    ASSERT_TRUE(enforced.ok());
    Run();
  }
  auto lines = LogsOf(path);
  // Exactly two lines, the start and the failure. Media extraction is on, yet no media line
  // appears, so a failed rebuild ends the work on that row.
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "black: " + path + " saving of file starts....");
  EXPECT_EQ(lines[1].rfind("red: " + path + " ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(std::system_category().message(EACCES)), std::string::npos) << lines[1];
  EXPECT_EQ(ReadFileBytes(destination + "/ODGFIX_site.odg"), "saved last time");
  // The half-built archive must not remain, under whatever name it was being written.
  EXPECT_EQ(NamesIn(destination), std::vector<std::string>{"ODGFIX_site.odg"});
}

TEST_F(SaveRunTest, RowsWithTheSameFileNameGetTheirOwnArchiveAndMediaFolder) {
  const std::string a = temp / "one/site.odg", b = temp / "two/site.odg";
  auto first = kDrawing, second = kDrawing;
  // Content and picture differ per row, so the checks below can tell whose members went where.
  first["content.xml"] = "first";
  second["content.xml"] = "second";
  first["Pictures/a.png"] = "first picture";
  second["Pictures/a.png"] = "second picture";
  List({a, b}, {{0, first}, {1, second}}).extractMedia = true;
  Run();
  // Row one keeps the plain names; row two's are whatever else is there.
  auto names = NamesIn(destination);
  // Two archives and two media folders: neither row may write over the other's.
  ASSERT_EQ(names.size(), 4u) << testing::PrintToString(names);
  std::vector<std::string> archives = {"ODGFIX_site.odg"}, media = {"site.odg_MediaContent"};
  // The second row's names are not fixed by this test, so they are found by leaving out the two
  // plain names and sorting the rest by prefix.
  for (const auto& name : names) {
    if (name == archives[0] || name == media[0]) continue;
    (name.rfind("ODGFIX_", 0) == 0 ? archives : media).push_back(name);
  }
  ASSERT_EQ(archives.size(), 2u) << testing::PrintToString(names);
  ASSERT_EQ(media.size(), 2u) << testing::PrintToString(names);
  // 7 is the length of "ODGFIX_". What follows it in the second archive's name must also begin its
  // media folder's name, so the two can be matched by eye.
  EXPECT_EQ(media[1], archives[1].substr(7) + "_MediaContent");
  for (const auto& [archive, folder, expected] :
       {std::tuple{archives[0], media[0], std::string("first")}, std::tuple{archives[1], media[1], std::string("second")}}) {
    ReadArchive read = ReadArchiveFile(destination + "/" + archive);
    bool found = false;
    // The flag stays false both when content.xml is missing and when it holds the other row's
    // text.
    for (const auto& entry : read.entries)
      if (entry.name == "content.xml") found = Content(entry) == expected;
    EXPECT_TRUE(found) << archive;
    EXPECT_EQ(ReadFileBytes(destination + "/" + folder + "/a.png"), expected + " picture");
  }
  // Row two's lines say where it went.
  auto lines = LogsOf(b);
  // The log must contain the second archive's name, since the user could not guess it from the
  // listed path.
  bool named = false;
  for (const auto& line : lines) named = named || line.find(archives[1]) != std::string::npos;
  EXPECT_TRUE(named) << testing::PrintToString(lines);
  EXPECT_EQ(lines.back(), "green: " + b + " saving of file done....");
}

TEST_F(SaveRunTest, ARepairedRowWithoutItsFolderIsNotSaved) {
  const std::string a = temp / "a.odg", b = temp / "b.odg";
  List({a, b}, {{1, kNoPictures}});
  // List made a folder for row 1 only, so this row carries the mark with nothing behind it.
  view->rows[0].data = 1;  // marked repaired, but its folder is gone
  Run();
  auto lines = LogsOf(a);
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "black: " + a + " saving of file starts....");
  EXPECT_EQ(lines[1].rfind("red: " + a + " ", 0), 0u) << lines[1];
  // The row after it is still saved, and no empty archive appears for the one that failed.
  EXPECT_EQ(NamesIn(destination), std::vector<std::string>{"ODGFIX_b.odg"});
}

TEST(CopyMedia, CopiesPicturesFromEveryFolderReplacingOlderCopies) {
  TempFolder temp;
  PutFile(temp / "src/Pictures/one.PNG", "one");
  PutFile(temp / "src/Pictures/sub/two.jpeg", "two");
  PutFile(temp / "src/Thumbnails/thumbnail.png", "thumb");
  PutFile(temp / "src/content.xml", "<x/>");
  PutFile(temp / "src/Pictures/vector.svg", "<svg/>");
  // The whole name is jpg, with no dot before it, so it has no extension and is not copied.
  PutFile(temp / "src/jpg", "no dot");
  PutFile(temp / "media/one.PNG", "older copy");
  // The result counts the copies made: two from Pictures and its subfolder, and the thumbnail.
  // Replacing the older one.PNG counts as well.
  EXPECT_EQ(CopyMedia(temp / "src", temp / "media"), 3);
  EXPECT_EQ(NamesIn(temp / "media"), (std::vector<std::string>{"one.PNG", "thumbnail.png", "two.jpeg"}));
  EXPECT_EQ(ReadFileBytes(temp / "media/one.PNG"), "one");
}

TEST(CopyMedia, ALinkInTheMediaFolderIsReplacedNotWrittenThrough) {
  TempFolder temp;
  PutFile(temp / "src/a.png", "picture");
  PutFile(temp / "elsewhere.txt", "someone else's file");
  fs::create_directories(temp / "media");
  // The name the copy will take is already a link to a file outside the media folder.
  ASSERT_EQ(::symlink((temp / "elsewhere.txt").c_str(), (temp / "media/a.png").c_str()), 0);
  EXPECT_EQ(CopyMedia(temp / "src", temp / "media"), 1);
  // symlink_status does not follow links. The plain is_regular_file check would also pass if the
  // link were still there.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp / "media/a.png")));
  EXPECT_EQ(ReadFileBytes(temp / "media/a.png"), "picture");
  // Opening the old name for writing would have gone through the link and changed this file.
  EXPECT_EQ(ReadFileBytes(temp / "elsewhere.txt"), "someone else's file");
}

}  // namespace
