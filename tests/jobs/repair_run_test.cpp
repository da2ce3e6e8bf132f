// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/repair_run.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "jobs/file_outcome.h"
#include "jobs/preview_lookup.h"
#include "jobs/save_run.h"
#include "jobs/work_area.h"
#include "salvage/odf/document_kind.h"
#include "salvage/file_salvage.h"
#include "tests/jobs/archive_reader.h"
#include "tests/jobs/job_fixtures.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;
namespace fs = std::filesystem;

namespace {

// Runs RepairRun on real files in a temporary folder and compares the calls a RecordingView
// received with the exact sequence expected. Helpers build the expected lines for a repaired file,
// a stopped file and the end of a run, and Story drops the calls they leave out. The tests then
// look at the row marks and at the folders in the work area. Some views act during the run,
// clearing the shared running flag or throwing, to show that one file's trouble stays with that
// file. One test goes on to SaveRun, to compare the work folder with the archive made from it.
const std::string kAsterisks = "log black: " + std::string(85, '*');
const std::string kUnderscores = "log black: " + std::string(64, '_');

// The calls that tell the story of a run, without the scan and file-bar detail.
std::vector<std::string> Story(const std::vector<std::string>& calls) {
  // No prefix in the list is the start of another, so a call is kept at most once and the order of
  // the run is preserved.
  std::vector<std::string> story;
  for (const auto& call : calls)
    for (const char* prefix : {"log ", "replace row", "row data", "progress total", "message", "clear scan list"})
      if (call.rfind(prefix, 0) == 0) story.push_back(call);
  return story;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

// `verdict` is the coloured line that says what came back; a whole file by default.
// `preview`: a picture came back to show.
std::vector<std::string> RepairedFile(const std::string& path, std::size_t row, std::string verdict = "",
                                      bool preview = true) {
  const std::string r = std::to_string(row);
  // The empty verdict doubles as the flag for a whole file, so it has to be read before the
  // default text replaces it. It also decides the image: 1 for a whole file, 3 for one repaired in
  // part.
  const bool whole = verdict.empty();
  if (whole) verdict = "green: " + path + "  Repaired....";
  std::vector<std::string> lines = {"clear scan list",
                                    "log black: " + path + " file is open....",
                                    "log black: " + path + " file is extracted....",
                                    "log black: " + path + " file is closed....",
                                    "replace row " + r + (whole ? " image 1" : " image 3")};
  if (preview) lines.push_back("log black: " + path + " preview of file is available....");
  // The total counts finished files, not rows: row 0 ends with "progress total 1".
  Append(lines, {"log " + verdict, kAsterisks, "row data " + r + " 1", "progress total " + std::to_string(row + 1)});
  return lines;
}

// A stopped file adds no "progress total" line, unlike a repaired one; the bar catches up in
// Closing. The space after the dots in the second line is part of the compared text.
std::vector<std::string> StoppedFile(const std::string& path, std::size_t row) {
  const std::string r = std::to_string(row);
  return {"replace row " + r + " image 0",
          "log black: " + path + " file is not extracting as process has been stop by the user.... ",
          "log red: " + path + " not Repaired....", kAsterisks, "row data " + r + " 0"};
}

// The count is set again here even when the last file already reached it, so a run of two repaired
// files shows "progress total 2" twice in a row.
std::vector<std::string> Closing(std::size_t count) {
  return {"progress total " + std::to_string(count), "log black: Repairing process completed....", kUnderscores};
}

// What the view shows when a run has ended, in the order the run sets it.
const std::vector<std::string> kAfterRepair = {"log black: Repairing process completed....", kUnderscores,
                                               "stage repaired"};

std::vector<std::string> Tail(const std::vector<std::string>& calls, std::size_t n) {
  // The smaller of the two lengths keeps the start iterator inside the vector, so a run with too
  // few calls fails the comparison instead of reading before the beginning.
  return {calls.end() - static_cast<long>(std::min(n, calls.size())), calls.end()};
}

// A drawing that comes back whole: its content is longer than the template
// and its manifest lists every part.
void WriteDrawing(const std::string& path, const std::string& tag) {
  // The tag goes into the content, the picture and the thumbnail, so members that ended up in
  // another file's folder would show in the comparison.
  ZipBuilder()
      .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
      .Deflated("content.xml", "<office:document-content>" + tag + std::string(2000, ' ') + "</office:document-content>")
      .Deflated("Pictures/a.png", "picture " + tag)
      .Deflated("Thumbnails/thumbnail.png", "thumbnail " + tag)
      .Manifest({"content.xml", "Pictures/a.png", "Thumbnails/thumbnail.png"})
      .WriteTo(path);
}

struct RepairRunTest : testing::Test {
  void SetUp() override { WipeFolder(WorkAreaRoot()); }
  // Every repair in this fixture goes through here, so the return value is checked each time as
  // well.
  void Run(RecordingView& view) { EXPECT_EQ(RepairRun(view, running), 1); }
  TempFolder temp;
  // RepairRun gets this flag by reference. It starts at 1, meaning carry on; a test or a view sets
  // it to 0 to ask for a stop, and the run leaves it at 0 when it ends.
  std::atomic<int> running{1};
};

TEST_F(RepairRunTest, RepairsEveryFileIntoItsFolderAndLogsSixLinesEach) {
  const std::string a = temp / "site.odg", b = temp / "plan.odg";
  WriteDrawing(a, "A");
  WriteDrawing(b, "B");
  RecordingView view({a, b});
  Run(view);

  std::vector<std::string> expected = {"progress total 0"};
  Append(expected, RepairedFile(a, 0));
  Append(expected, RepairedFile(b, 1));
  Append(expected, Closing(2));
  EXPECT_EQ(Story(view.calls), expected);
  // Story leaves out the stage and range calls, so the start of the run is checked on the raw
  // list: the range has to be set before the first position.
  EXPECT_EQ(std::vector<std::string>(view.calls.begin(), view.calls.begin() + 3),
            (std::vector<std::string>{"stage repairing", "range total 0..2", "progress total 0"}));
  EXPECT_EQ(Tail(view.calls, kAfterRepair.size()), kAfterRepair);
  EXPECT_EQ(running.load(), 0);
  for (std::size_t row = 0; row < 2; ++row) {
    EXPECT_EQ(view.rows[row].image, RowImage::Repaired);
    EXPECT_EQ(view.rows[row].data, 1);
    // The folder depends on the whole list as well as the row, so the list passed here must be the
    // same, in the same order, as the one the view was given.
    const std::string folder = FileFolderPath({a, b}, row);
    EXPECT_EQ(ReadFileBytes(folder + "/Pictures/a.png"), row == 0 ? "picture A" : "picture B");
    EXPECT_EQ(ReadFileBytes(folder + "/Thumbnails/thumbnail.png"), row == 0 ? "thumbnail A" : "thumbnail B");
  }
  // With no clash, a folder is named after the file followed by its row number: site.odg in row 0
  // gives site.odg0.
  EXPECT_EQ(FileFolderPath({a, b}, 0), WorkAreaRoot() + "/site.odg0");
}

struct OpenFailure {
  const char* label;
  std::function<std::string(const TempFolder&)> make;  // returns the listed path
  int error;         // the system error shown, or 0 for an input that is not a regular file
  const char* kind;  // what such an input is said to be
};

// A non-zero error gives the path and the system's own text for it. With error 0 the kind is put
// into a sentence, such as "<path> is a folder, not a drawing file; it was skipped."
std::string RefusalText(const OpenFailure& failure, const std::string& path) {
  if (failure.error) return path + ": " + std::system_category().message(failure.error);
  return path + " is " + failure.kind + ", not a drawing file; it was skipped.";
}

std::string BoundSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed array, so the copy is bounded by its size and always ends in a zero byte.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  // It is bind that creates the entry in the file system; the descriptor is not needed after that.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);  // the socket file stays
  return path;
}

// RepairRunTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RepairOpenFailure : public RepairRunTest, public testing::WithParamInterface<OpenFailure> {};

TEST_P(RepairOpenFailure, ShowsTheSystemTextLogsInRedAndMarksTheRowFailed) {
  // The bad file comes first, so the repaired row after it proves that a refusal does not end the
  // run.
  const std::string bad = GetParam().make(temp), good = temp / "good.odg";
  WriteDrawing(good, "G");
  RecordingView view({bad, good});
  {
    // The "Unreadable" case depends on mode bits being obeyed, which the system does not do for
    // root. The guard lives only for this block, so it is gone before the results are checked.
    FilePermissionsEnforced enforced;
    ASSERT_TRUE(enforced.ok());
    Run(view);
  }
  // The message is shown before the row is marked. A refused file has no line of asterisks, yet it
  // still moves the total on, unlike a stopped one.
  std::vector<std::string> expected = {"progress total 0", "clear scan list",
                                       "message 64: " + RefusalText(GetParam(), bad), "replace row 0 image 0",
                                       "log red: " + bad + " extraction of file failed....", "row data 0 0",
                                       "progress total 1"};
  Append(expected, RepairedFile(good, 1));
  Append(expected, Closing(2));
  EXPECT_EQ(Story(view.calls), expected);
  EXPECT_EQ(view.rows[0].image, RowImage::Failed);
  EXPECT_EQ(view.rows[0].data, 0);
  // The refusal comes before anything is written for the row, or leaves no trace of it.
  EXPECT_FALSE(fs::exists(FileFolderPath({bad, good}, 0)));
  EXPECT_EQ(Tail(view.calls, kAfterRepair.size()), kAfterRepair);
}

INSTANTIATE_TEST_SUITE_P(
    RepairRun, RepairOpenFailure,
    testing::Values(OpenFailure{"Missing", [](const TempFolder& t) { return t / "missing.odg"; }, ENOENT, ""},
                    OpenFailure{"Folder",
                                [](const TempFolder& t) {
                                  fs::create_directories(t / "folder.odg");
                                  return t / "folder.odg";
                                },
                                0, "a folder"},
                    // Opened without waiting for a writer, then refused.
                    OpenFailure{"Fifo",
                                [](const TempFolder& t) {
                                  ::mkfifo((t / "pipe.odg").c_str(), 0600);
                                  return t / "pipe.odg";
                                },
                                0, "a named pipe (FIFO)"},
                    OpenFailure{"Device", [](const TempFolder&) { return std::string("/dev/zero"); }, 0, "a device"},
                    OpenFailure{"Socket", [](const TempFolder& t) { return BoundSocket(t / "s.odg"); }, 0, "a socket"},
                    OpenFailure{"Unreadable",
                                [](const TempFolder& t) {
                                  // The content has to be written while the file still has its
                                  // normal mode; the permissions are taken away afterwards.
                                  PutFile(t / "locked.odg", "PK");
                                  ::chmod((t / "locked.odg").c_str(), 0);
                                  return t / "locked.odg";
                                },
                                EACCES, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RepairRunTest, StopBeforeTheFirstFileMarksEveryRowNotRepaired) {
  const std::string a = temp / "a.odg", b = temp / "b.odg";
  WriteDrawing(a, "A");
  WriteDrawing(b, "B");
  RecordingView view({a, b});
  running = 0;
  Run(view);
  // The scan list is cleared once for the whole stopped remainder, not once per file, so the line
  // stands outside StoppedFile.
  std::vector<std::string> expected = {"progress total 0", "clear scan list"};
  Append(expected, StoppedFile(a, 0));
  Append(expected, StoppedFile(b, 1));
  Append(expected, Closing(2));
  EXPECT_EQ(Story(view.calls), expected);
  for (const auto& row : view.rows) {
    EXPECT_EQ(row.image, RowImage::Failed);
    EXPECT_EQ(row.data, 0);
  }
  // Stopped files get no folder, so the work area stays empty.
  EXPECT_TRUE(NamesIn(WorkAreaRoot()).empty());
  EXPECT_EQ(Tail(view.calls, kAfterRepair.size()), kAfterRepair);
}

// Stop pressed as the scan hands over its members: a file whose scan has
// finished is salvaged to its end, the rest are stopped.
class StoppingView : public RecordingView {
 public:
  // The view keeps a reference to the fixture's own flag, the same object RepairRun reads, so
  // clearing it here is seen by the run.
  StoppingView(std::vector<std::string> files, std::atomic<int>& running) : RecordingView(files), running_(running) {}
  void ShowScanList(const std::vector<EntryRecord>& records) override {
    RecordingView::ShowScanList(records);
    // A list without records is not taken as a finished scan, so the stop waits until a file has
    // members to hand over.
    if (!records.empty()) running_ = 0;
  }

 private:
  std::atomic<int>& running_;
};

TEST_F(RepairRunTest, StopAfterAScanKeepsThatFileWholeAndStopsTheRest) {
  const std::string a = temp / "a.odg", b = temp / "b.odg", c = temp / "c.odg";
  // This archive lacks mimetype, manifest and content.xml, which gives the three notes in the
  // verdict below. It holds no picture either, so no preview line is expected.
  ZipBuilder().Deflated("first.xml", "first").Deflated("second.xml", "second").Stored("third.xml", "third").WriteTo(a);
  WriteDrawing(b, "B");
  WriteDrawing(c, "C");
  StoppingView view({a, b, c}, running);
  Run(view);
  std::vector<std::string> expected = {"progress total 0"};
  // What was found before the stop is kept, and said to be only part of the file.
  Append(expected, RepairedFile(a, 0,
                                "amber: " + a +
                                    "  Repaired in part.... content.xml replaced by an empty page; mimetype written "
                                    "anew; manifest written anew",
                                false));
  // The first stopped file clears the list left by the file before it; the one after it does not
  // clear it again.
  expected.push_back("clear scan list");
  Append(expected, StoppedFile(b, 1));
  Append(expected, StoppedFile(c, 2));
  Append(expected, Closing(3));
  EXPECT_EQ(Story(view.calls), expected);
  EXPECT_EQ(view.rows[0].data, 1);
  const std::string folder = FileFolderPath({a, b, c}, 0);
  // The first and the last member are both read back, which shows that the salvage went on to the
  // end although the flag was cleared before it began.
  EXPECT_EQ(ReadFileBytes(folder + "/first.xml"), "first");
  EXPECT_EQ(ReadFileBytes(folder + "/third.xml"), "third");
  EXPECT_FALSE(fs::exists(FileFolderPath({a, b, c}, 1)));
}

// An allocation that fails while one file's members are being salvaged,
// after the first member is in its folder.
class OutOfMemoryView : public RecordingView {
 public:
  // The path is copied out of the list, and at() throws for a row the list does not have, so a
  // wrong row cannot pass unnoticed.
  OutOfMemoryView(std::vector<std::string> files, std::size_t failingRow)
      : RecordingView(files), failing_(files.at(failingRow)) {}
  void AppendLog(const std::string& text, LogColour colour) override {
    RecordingView::AppendLog(text, colour);
    // Armed only by the failing file's own "open" line, so the file-bar steps of files before it,
    // and those of its scan, do not trigger the throw.
    if (text.rfind(failing_ + " file is open", 0) == 0) salvaging_ = true;
  }
  void SetProgressPos(ProgressBar bar, int pos) override {
    // The call is recorded before the throw, so the list of calls stays complete.
    RecordingView::SetProgressPos(bar, pos);
    if (salvaging_ && bar == ProgressBar::File && pos == 1) {
      // Disarmed before the throw, because later files move the same bar through position 1 and
      // must not fail too.
      salvaging_ = false;
      throw std::bad_alloc();
    }
  }

 private:
  std::string failing_;
  bool salvaging_ = false;
};

TEST_F(RepairRunTest, AFileThatRunsOutOfMemoryFailsAloneAndTheRunGoesOn) {
  const std::string a = temp / "a.odg", b = temp / "b.odg", c = temp / "c.odg";
  for (const auto& [path, tag] : {std::pair{a, "A"}, {b, "B"}, {c, "C"}}) WriteDrawing(path, tag);
  OutOfMemoryView view({a, b, c}, 1);
  Run(view);
  std::vector<std::string> expected = {"progress total 0"};
  Append(expected, RepairedFile(a, 0));
  // Even the failing file is logged as closed before it is marked. It keeps its asterisks and its
  // step of the total, so the next file starts from "progress total 2".
  Append(expected, {"clear scan list", "log black: " + b + " file is open....",
                    "log black: " + b + " file is extracted....", "log black: " + b + " file is closed....",
                    "replace row 1 image 0", "log red: not enough memory to salvage " + b, kAsterisks, "row data 1 0",
                    "progress total 2"});
  Append(expected, RepairedFile(c, 2));
  Append(expected, Closing(3));
  EXPECT_EQ(Story(view.calls), expected);
  EXPECT_EQ(view.rows[1].image, RowImage::Failed);
  // The member already written when the allocation failed must be gone again, with its folder.
  EXPECT_FALSE(fs::exists(FileFolderPath({a, b, c}, 1)));
  EXPECT_EQ(ReadFileBytes(FileFolderPath({a, b, c}, 2) + "/Pictures/a.png"), "picture C");
  EXPECT_EQ(Tail(view.calls, kAfterRepair.size()), kAfterRepair);
}

TEST_F(RepairRunTest, AnEmptyListLogsOnlyTheClosingLines) {
  RecordingView view;
  Run(view);
  EXPECT_EQ(view.LogTexts(), (std::vector<std::string>{"Repairing process completed....", std::string(64, '_')}));
  // Both zeros are expected: one sets the bar at the start, the other is the closing count of an
  // empty list.
  EXPECT_EQ(Story(view.calls), (std::vector<std::string>{"progress total 0", "progress total 0",
                                                         "log black: Repairing process completed....", kUnderscores}));
  // Story drops the range call, so it is looked up in the raw list.
  EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "range total 0..0"), view.calls.end());
  EXPECT_EQ(Tail(view.calls, kAfterRepair.size()), kAfterRepair);
  // The work area is created even when there is no file to put in it.
  EXPECT_TRUE(fs::is_directory(WorkAreaRoot()));
}

// The template alone is no drawing of the user's: such a file is not marked
// for saving and leaves no folder behind.
TEST_F(RepairRunTest, AFileWithoutAnyHeaderIsNotMarkedRepaired) {
  const std::string path = temp / "noise.odg";
  // A single repeated byte cannot form a zip header, whose signature begins with two different
  // letters, so the scan has nothing to find.
  PutFile(path, std::string(5000, '\x5A'));
  RecordingView view({path});
  Run(view);
  EXPECT_EQ(view.rows[0].data, 0);
  // The file could be opened and read, so its image is NothingFound and not Failed, which the
  // tests above expect for refused and stopped files.
  EXPECT_EQ(view.rows[0].image, RowImage::NothingFound);
  EXPECT_FALSE(fs::exists(FileFolderPath({path}, 0)));
}

// Without mimetype, manifest and content, the name's extension tells the
// kind: the package is completed as a document of that kind.
TEST_F(RepairRunTest, EachKindLosingMimetypeAndContentIsCompletedAsThatKind) {
  std::vector<std::string> paths;
  for (std::string_view extension : kOpenDocumentExtensions) {
    paths.push_back(temp / ("lost" + std::string(extension)));
    // styles.xml is the only member and says nothing about the kind that this test relies on, so
    // the file name has to decide. One row is made for each known extension.
    PutFile(paths.back(), ZipBuilder().Deflated("styles.xml", "<office:document-styles/>").bytes());
  }
  RecordingView view(paths);
  Run(view);
  for (std::size_t row = 0; row < paths.size(); ++row) {
    // The optional is read without a check, which holds because the names are built from the list
    // of known extensions.
    const DocumentType type = *TypeFromFileName(paths[row]);
    const std::string folder = FileFolderPath(paths, row);
    EXPECT_EQ(ReadFileBytes(folder + "/mimetype"), MediaTypeOf(type)) << paths[row];
    EXPECT_EQ(ReadFileBytes(folder + "/content.xml"), ContentTemplateFor(type.kind)) << paths[row];
    // The manifest is compared by the type read back from it, so its exact wording is free to
    // change; mimetype and content.xml must match byte for byte.
    EXPECT_EQ(TypeFromManifest(ReadFileBytes(folder + "/META-INF/manifest.xml")), type) << paths[row];
  }
}

struct ReportingView : RecordingView {
  using RecordingView::RecordingView;
  // Keeps only the latest report, which is enough for a run with one file.
  void SalvageReported(std::size_t, const SalvageReport& salvaged) override { report = salvaged; }
  SalvageReport report;
};

// A simple generator with a fixed seed, so the bytes are the same in each run. The unsigned state
// wraps around by definition, and its top eight bits become the next byte. Such data hardly
// shrinks when deflated, so the length of the packed member can be foreseen.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  return bytes;
}

// The drawing refers to a picture cut off by the damage and to one whose
// member is gone: both are lost, and only the rebuilt archive stands in for them.
TEST_F(RepairRunTest, StandInsForLostPicturesGoOnlyIntoTheRebuiltArchive) {
  const std::string path = temp / "site.odg";
  const std::string content = "<office:document-content><draw:image xlink:href=\"Pictures/cut.jpg\"/>"
                              "<draw:image xlink:href=\"Pictures/gone.png\"/>" + std::string(2000, ' ') +
                              "</office:document-content>";
  const std::string bytes = ZipBuilder()
                                .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                                .Deflated("content.xml", content)
                                .Deflated("Pictures/cut.jpg", Noise(8000))
                                .bytes();
  // 8000 bytes of noise stay close to 8000 when packed, and the central directory after them is
  // far smaller than 4000 bytes. Cutting 4000 therefore removes the directory and ends inside
  // cut.jpg, while mimetype and content.xml stay whole.
  PutFile(path, bytes.substr(0, bytes.size() - 4000));
  ReportingView view({path});
  Run(view);
  std::vector<std::string> lost;
  for (const auto& member : view.report.members)
    if (member.outcome == ExtractOutcome::Lost) lost.push_back(member.path);
  // The report lists member paths with backslashes; LossText below shows the same paths with
  // forward slashes.
  EXPECT_EQ(lost, (std::vector<std::string>{"Pictures\\cut.jpg", "Pictures\\gone.png"}));
  EXPECT_EQ(JudgeSalvage(view.report), FileOutcome::InPart);
  // rfind with position 0 is a test for a prefix, so whatever follows the list of lost pictures is
  // left open.
  EXPECT_EQ(LossText(view.report).rfind("lost: Pictures/cut.jpg, Pictures/gone.png;", 0), 0u) << LossText(view.report);
  EXPECT_EQ(PreviewLookup({path}, 0)->state, PreviewState::NoImage);

  view.destination = temp / "out";
  view.extractMedia = true;
  fs::create_directories(view.destination);
  SaveRun(view, running);
  EXPECT_EQ(NamesIn(view.destination), std::vector<std::string>{"ODGFIX_site.odg"});
  std::vector<std::string> names;
  for (const auto& entry : ReadArchiveFile(view.destination + "/ODGFIX_site.odg").entries) names.push_back(entry.name);
  // mimetype comes first, as the package format asks, and both lost pictures have an entry so that
  // the references in content.xml find a member.
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml", "Pictures/cut.jpg",
                                             "Pictures/gone.png"}));
}

// site.odg1 in row 1 and site.odg in row 11 would both form "site.odg11".
TEST_F(RepairRunTest, RowsWhoseFolderNamesClashKeepTheirMembersApart) {
  // Twelve rows are needed to reach the two-digit index 11. The rows between are files that do not
  // exist; they are refused and play no further part.
  std::vector<std::string> rows;
  for (int i = 0; i < 12; ++i) rows.push_back(temp / ("absent" + std::to_string(i) + ".odg"));
  rows[1] = temp / "one/site.odg1";
  rows[11] = temp / "eleven/site.odg";
  fs::create_directories(temp / "one");
  fs::create_directories(temp / "eleven");
  ZipBuilder().Deflated("own.xml", "row 1").WriteTo(rows[1]);
  ZipBuilder().Deflated("own.xml", "row 11").WriteTo(rows[11]);
  RecordingView view(rows);
  Run(view);
  // Asserted before reading, because with one shared folder the contents below would tell nothing
  // about which row wrote them.
  ASSERT_NE(FileFolderPath(rows, 1), FileFolderPath(rows, 11));
  EXPECT_EQ(ReadFileBytes(FileFolderPath(rows, 1) + "/own.xml"), "row 1");
  EXPECT_EQ(ReadFileBytes(FileFolderPath(rows, 11) + "/own.xml"), "row 11");
}

}  // namespace

namespace {

// When the private folder is refused (here: a link in its place), there is
// no work area. Fails until RepairRun and FileFolderPath stop forming
// "/" + name + index from the empty root: the members then land at the top
// of the file system (as root) and the file is logged as repaired.
TEST_F(RepairRunTest, WithoutAPrivateFolderNothingIsWrittenOutsideIt) {
  const std::string privateFolder = std::string(::getenv("TMPDIR")) + "/tessary-" + std::to_string(::getuid());
  WipeFolder(privateFolder);
  fs::create_directories(temp / "elsewhere");
  ASSERT_EQ(::symlink((temp / "elsewhere").c_str(), privateFolder.c_str()), 0);
  // Confirms the starting point: with the link in place the root is reported as empty.
  ASSERT_EQ(WorkAreaRoot(), "");
  // The process number keeps the name apart from other files at the top of the file system. The
  // stray path is what an empty root, the name and row 0 would form together.
  const std::string name = "tessary-jobs-test-" + std::to_string(::getpid()) + ".odg";
  const std::string path = temp / name, stray = "/" + name + "0";
  WriteDrawing(path, "A");
  RecordingView view({path});
  Run(view);
  // symlink_status looks at the entry itself, so a dangling link would count too. The answer is
  // stored first, so that the clean-up below is done before any expectation is judged.
  const bool strayWritten = fs::exists(fs::symlink_status(stray));
  WipeFolder(stray);
  ::unlink(privateFolder.c_str());
  EXPECT_FALSE(strayWritten) << stray;
  EXPECT_NE(view.rows[0].data, 1);
  // Nothing may arrive through the link either.
  EXPECT_TRUE(NamesIn(temp / "elsewhere").empty());
}

}  // namespace
