// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "cli/terminal_view.h"
#include "tests/jobs/job_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// exitCode starts at -1, a value no test expects, so a result that was never filled in cannot pass
// for a real exit. The two streams are kept apart because the tests check which of them a message
// went to.
struct CliResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs the program through the shell and waits for it. Each argument is quoted, so spaces, quotes,
// backslashes and empty strings reach it unchanged. Standard input is /dev/null, so a run that
// reads it gets end of file instead of waiting on the terminal. Both streams go to files that are
// read back before streams goes out of scope.
CliResult RunCli(const std::vector<std::string>& args) {
  TempFolder streams;
  std::string command = ShellQuoted(TESSARY_CLI);
  for (const auto& arg : args) command += " " + ShellQuoted(arg);
  command += " >" + ShellQuoted(streams / "out") + " 2>" + ShellQuoted(streams / "err") + " </dev/null";
  CliResult result;
  result.exitCode = RunCommand(command).exitCode;
  result.out = ReadFileBytes(streams / "out");
  result.err = ReadFileBytes(streams / "err");
  return result;
}

// An empty part counts as found, since find then returns 0.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string CorpusFile(const std::string& name) { return std::string(TESSARY_CORPUS) + "/damaged/" + name; }

// What a Python `script` prints, given the JSON `report` (saved in `temp`)
// as its first argument and `more`, where given, as its second.
std::string PythonOnJson(const char* script, const std::string& report, const TempFolder& temp,
                         const std::string& more = "") {
  // The name is fixed, so a second call with the same temp overwrites the earlier report.
  const std::string path = temp / "report.json";
  PutFile(path, report);
  // An empty second argument is left out altogether, so the script's sys.argv ends at the report's
  // path.
  const std::string args = ShellQuoted(path) + (more.empty() ? "" : " " + ShellQuoted(more));
  // The script's exit code is dropped. Its error output is folded into the returned text instead,
  // so JSON that does not parse shows up as a traceback in the caller's failed comparison.
  return RunCommand("python3 -c " + ShellQuoted(script) + " " + args + " 2>&1").out;
}

TEST(Cli, HelpAndVersionExitZero) {
  CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: tessary-cli repair FILE... --dest DIR")) << help.out;
  CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The literals join at compile time, so TESSARY_VERSION has to be a string literal. Equality,
  // unlike the search used for the help text, also rules out any extra output.
  EXPECT_EQ(version.out, "tessary-cli " TESSARY_VERSION "\n");
}

// Each parameter is one whole argument list. The word TEMP in it stands for a folder that exists
// only once the test runs, as the parameters are built before that.
class UsageErrors : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UsageErrors, ExitTwoWithTheUsage) {
  TempFolder temp;
  std::vector<std::string> args;
  for (auto arg : GetParam()) args.push_back(arg == "TEMP" ? temp.path() : arg);
  CliResult result = RunCli(args);
  // 2 is kept for a command line that cannot be run, apart from the 1 of a file that cannot be
  // read. The usage goes to the error stream and standard output stays empty, so a reader of piped
  // output gets nothing to misread.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(Contains(result.err, "Usage:")) << result.err;
  EXPECT_EQ(result.out, "");
}

// The lists cover no command, an unknown command or option, a missing file or folder, and too many
// files for salvage and carve. /dev/null/out can never be created, because /dev/null is not a
// directory. The test creates none of the named files, and a missing file by itself gives 1, so a
// 2 shows that the arguments are judged first.
INSTANTIATE_TEST_SUITE_P(Cli, UsageErrors,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"mend", "a.odg"},
                                         std::vector<std::string>{"--frobnicate"},
                                         std::vector<std::string>{"repair", "--dest", "TEMP"},
                                         std::vector<std::string>{"repair", "a.odg"},
                                         std::vector<std::string>{"repair", "a.odg", "--dest", "/dev/null/out"},
                                         std::vector<std::string>{"salvage", "a.odg"},
                                         std::vector<std::string>{"salvage", "--into", "TEMP"},
                                         std::vector<std::string>{"salvage", "a.odg", "b.odg", "--into", "TEMP"},
                                         std::vector<std::string>{"carve", "disk.img"},
                                         std::vector<std::string>{"carve", "a.img", "b.img", "--dest", "TEMP"}));

TEST(Cli, AMissingFileGetsTheSystemTextAndExitOne) {
  TempFolder temp;
  const std::string missing = temp / "missing.odg";
  CliResult result = RunCli({"repair", missing, "--dest", temp.path()});
  EXPECT_EQ(result.exitCode, 1);
  // The expected words come from the system at run time, so the test does not depend on one C
  // library's wording for ENOENT.
  EXPECT_TRUE(Contains(result.err, std::system_category().message(ENOENT))) << result.err;
  EXPECT_TRUE(Contains(result.out, missing + " extraction of file failed....")) << result.out;
  // A file that could not be read must not leave an output drawing behind that looks like a
  // result.
  EXPECT_FALSE(fs::exists(temp / "ODGFIX_missing.odg"));
  CliResult salvage = RunCli({"salvage", missing, "--into", temp / "into"});
  EXPECT_EQ(salvage.exitCode, 1);
  EXPECT_TRUE(Contains(salvage.err, std::system_category().message(ENOENT))) << salvage.err;
}

// An image of random bytes with a drawing and a text template in it: each
// comes back whole under its offset and its title or kind, and the report
// says where it was found and how.
TEST(Cli, CarveFindsEachDocumentInAnImageAndNamesItsOutputAfterItsOffsetAndTitle) {
  const std::string drawing = ReadFileBytes(std::string(TESSARY_CORPUS) + "/originals/cyclonedds_BuildSchema.odg");
  const std::string letter = ReadFileBytes(std::string(TESSARY_CORPUS) + "/../kinds/originals/lo_CV.ott");
  // The seed is fixed and the standard defines the output of mt19937, so each run searches the
  // same image.
  std::mt19937 random(5);
  std::string image(1 << 19, '\0');
  for (char& c : image) c = static_cast<char>(random() & 0xff);
  // The replaced length equals the inserted length, so the image keeps its 524288 bytes and
  // nothing after the drawing moves. The drawing must fit in 40960 - 8192 = 32768 bytes, or the
  // next replacement would overwrite its end.
  image.replace(8192, drawing.size(), drawing);
  image.replace(40960, letter.size(), letter);
  TempFolder temp;
  PutFile(temp / "disk.img", image);

  CliResult result = RunCli({"carve", temp / "disk.img", "--dest", temp / "out", "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const char* script =
      "import json, os, sys\n"
      "for e in json.load(open(sys.argv[1])):\n"
      "    print(e['offset'], e['kind'], e['title'], e['origin'], e['outcome'], os.path.basename(e['output']),\n"
      "          os.path.exists(e['output']))\n";
  // The two spaces after "drawing" surround an empty title, which is why that output is named
  // after its kind. The text template has the title CV, and its output takes that and keeps the
  // .ott ending.
  EXPECT_EQ(PythonOnJson(script, result.out, temp),
            "8192 drawing  directory whole ODGFIX_8192_drawing.odg True\n"
            "40960 text CV directory whole ODGFIX_40960_CV.ott True\n");
}

// Gives each test its own copy of one damaged corpus file and an existing, empty output folder.
// The corpus itself is never written to.
struct CorpusRepair : testing::Test {
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests can rely on the input
    // being there.
    if (!fs::exists(CorpusFile(kName))) GTEST_SKIP() << "no corpus at " << TESSARY_CORPUS;
    fs::create_directories(out);
    fs::copy_file(CorpusFile(kName), input);
  }
  static constexpr const char* kName = "gen_png_debian_logo__prepend_3.odg";
  TempFolder temp;
  // Members are initialised in the order of their declaration, so temp has to stay above these
  // two.
  std::string out = temp / "out", input = temp / kName;
};

TEST_F(CorpusRepair, WritesARebuiltDrawingAndItsPictures) {
  const std::string privateFolder = std::string(::getenv("TMPDIR")) + "/tessary-" + std::to_string(::getuid());
  // Another program's work is planted under the folder that is checked at the end. A clean-up that
  // removed the whole folder, and not just the run's own part, would fail there.
  PutFile(privateFolder + "/DwTmp/site.odg0/content.xml", "the desktop program's work");
  CliResult result = RunCli({"repair", input, "--dest", out});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string rebuilt = out + "/ODGFIX_" + kName;
  const std::string listing = PythonZipListing(rebuilt);
  // The compared prefix is "ok" and a newline, 3 characters, then 17 more: the 8 bytes of
  // "mimetype" as 16 hex digits and a space. The space matters, as without it a longer name
  // beginning with mimetype would match too.
  EXPECT_EQ(listing.substr(0, 3 + 17), "ok\n6d696d6574797065 ") << listing;  // every CRC right, mimetype first
  EXPECT_FALSE(NamesIn(out + "/" + kName + "_MediaContent").empty());
  EXPECT_TRUE(Contains(result.out, input + "  Repaired....")) << result.out;
  EXPECT_TRUE(Contains(result.out, input + " saving of file done....")) << result.out;
  // Not a terminal: no colour codes, no progress bar.
  EXPECT_FALSE(Contains(result.out, "\033[")) << result.out;
  EXPECT_FALSE(Contains(result.err, "\r")) << result.err;
  // Its own work area is gone; the desktop program's is untouched.
  EXPECT_EQ(NamesIn(privateFolder), std::vector<std::string>{"DwTmp"});
  EXPECT_EQ(ReadFileBytes(privateFolder + "/DwTmp/site.odg0/content.xml"), "the desktop program's work");
}

TEST_F(CorpusRepair, NoMediaLeavesOnlyTheDrawing) {
  CliResult result = RunCli({"repair", input, "--dest", out, "--no-media"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // The whole listing is compared, so a media folder, even an empty one, would fail the test.
  EXPECT_EQ(NamesIn(out), std::vector<std::string>{std::string("ODGFIX_") + kName});
}

TEST_F(CorpusRepair, BareFileNamesAreNamedAfterTheFile) {
  fs::copy_file(input, temp / "b.odg");
  // The shell changes folder first so that the inputs and the destination can be given without any
  // directory part. RunCli has no way to set a working directory, so the command is built by hand.
  const std::string command = "cd " + ShellQuoted(temp.path()) + " && " + ShellQuoted(TESSARY_CLI) + " repair " +
                              ShellQuoted(kName) + " b.odg --dest out >/dev/null 2>&1";
  EXPECT_EQ(RunCommand(command).exitCode, 0);
  // Names are expected in byte order, where capitals come before small letters: both ODGFIX_ files
  // precede the media folders. Two inputs in one run must each get a folder of their own.
  EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"ODGFIX_b.odg", std::string("ODGFIX_") + kName, "b.odg_MediaContent",
                                                    std::string(kName) + "_MediaContent"}));
}

TEST_F(CorpusRepair, AFailedMediaCopyStillCountsAsSaved) {
  // An ordinary file takes the name the media folder needs, so creating the folder fails with
  // EEXIST. The drawing is still saved, and the exit status stays 0.
  PutFile(out + "/" + kName + "_MediaContent", "a file in the way");
  CliResult result = RunCli({"repair", input, "--dest", out});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(Contains(result.out, input + " media folder could not be created: " +
                                       std::system_category().message(EEXIST)))
      << result.out;
}

// Python reads the report; one line per file: opened, saved, the file's name.
std::string JsonReport(const std::string& json, const TempFolder& temp) {
  // The file name is printed last, so spaces or quotes in it cannot be confused with the fields
  // before it.
  const char* script =
      "import json, sys\n"
      "for f in json.load(open(sys.argv[1])):\n"
      "    print(f['opened'], f['saved'], len(f['whole']) > 0, f['file'])\n";
  return PythonOnJson(script, json, temp);
}

TEST_F(CorpusRepair, JsonReportsEveryFile) {
  // The name holds a single quote, which tests the shell quoting, and double quotes and a
  // backslash, which JSON has to escape.
  const std::string odd = temp / "it's \"odd\" \\ name.odg", missing = temp / "missing.odg";
  fs::copy_file(input, odd);
  CliResult result = RunCli({"repair", odd, missing, "--dest", out, "--json"});
  // One missing file is enough for 1, although the other was saved. The report still has an entry
  // for both, in the order of the arguments.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(JsonReport(result.out, temp), "True True True " + odd + "\nFalse False False " + missing + "\n");
}

// A name that is no UTF-8 still gives valid JSON: the text shows U+FFFD for
// the odd bytes and "file_bytes" keeps them all.
TEST_F(CorpusRepair, JsonStaysValidForPathBytesThatAreNoUtf8) {
  // 0xe9 opens a three-byte sequence that the space cuts short, and 0xff and 0xfe occur nowhere in
  // UTF-8. That makes three replacement characters, one before the space and two after it.
  const std::string odd = temp / "caf\xe9 \xff\xfe.odg";
  fs::copy_file(input, odd);
  CliResult result = RunCli({"repair", odd, "--dest", out, "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const char* script =
      "import json, os, sys\n"
      "f = json.load(open(sys.argv[1], encoding='utf-8'))[0]\n"
      "print(f['file'].endswith('caf\\ufffd \\ufffd\\ufffd.odg'), bytes.fromhex(f['file_bytes']) == "
      "os.fsencode(sys.argv[2]), f['outcome'])\n";
  EXPECT_EQ(PythonOnJson(script, result.out, temp, odd), "True True whole\n");
}

// A file sent through a text-mode transfer comes back whole, and both the
// summary and --json say the conversion was undone.
TEST_F(CorpusRepair, ATextModeTransferIsUndoneAndSaid) {
  std::string bytes = ReadFileBytes(input), converted;
  // Every line feed gains a carriage return, so the bytes 50 0a 51 become 50 0d 0a 51, and
  // everything after the first one moves. A pair that was already 0d 0a becomes 0d 0d 0a, so
  // undoing this means removing just one carriage return before each line feed.
  for (char c : bytes) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  PutFile(temp / "sent.odg", converted);
  const CliResult summary = RunCli({"salvage", temp / "sent.odg", "--into", temp / "into"});
  EXPECT_EQ(summary.exitCode, 0) << summary.out << summary.err;
  // The streams are joined because the test fixes the wording of the note, not the stream it
  // appears on.
  EXPECT_TRUE(Contains(summary.out + summary.err, "the file had passed through a text-mode transfer; undone"));
  const CliResult result = RunCli({"repair", temp / "sent.odg", "--dest", out, "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const char* script = "import json, sys\nf = json.load(open(sys.argv[1]))[0]\nprint(f['outcome'], f['file_notes'])\n";
  EXPECT_EQ(PythonOnJson(script, result.out, temp),
            "whole ['the file had passed through a text-mode transfer; undone']\n");
}

// One line per file from the --json report: outcome, saved, then the member names.
std::string JsonOutcomes(const std::string& json, const TempFolder& temp) {
  // With no members the join is empty, but print still writes the space before it. The line then
  // ends in a space, and the test that cuts it at its second space relies on that.
  const char* script =
      "import json, sys\n"
      "for f in json.load(open(sys.argv[1])):\n"
      "    print(f['outcome'], f['saved'], ' '.join(f['whole'] + f['partial'] + f['lost']))\n";
  return PythonOnJson(script, json, temp);
}

// The fixed seed gives the same noise on every run, so a failure can be repeated.
std::string RandomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// outcomes must have one entry for each input, in the same order, as the test reads both with one
// index. The label becomes part of the test's name, so it may hold only characters that GoogleTest
// accepts there.
struct ExitCase {
  const char* label;
  std::vector<std::string> inputs;  // corpus names, or "text", "empty", "noise"
  int exitCode;
  std::vector<std::string> outcomes;
};

class ExitStatus : public testing::TestWithParam<ExitCase> {};

// Whole, in part and nothing found are told apart by the exit status, the
// --json outcome, and whether a drawing is written at all.
TEST_P(ExitStatus, SaysWhatCameBack) {
  TempFolder temp;
  std::vector<std::string> args{"repair"};
  for (const auto& name : GetParam().inputs) {
    // The input keeps its case name, even without an .odg ending, so the output can be looked for
    // later as ODGFIX_ plus that name.
    const std::string path = temp / name;
    if (name == "text") PutFile(path, "This is not a drawing.\n");
    else if (name == "empty") PutFile(path, "");
    else if (name == "noise") PutFile(path, RandomBytes(50000));
    else if (fs::exists(CorpusFile(name))) fs::copy_file(CorpusFile(name), path);
    else GTEST_SKIP() << "no corpus at " << TESSARY_CORPUS;
    args.push_back(path);
  }
  const std::string out = temp / "new/out";  // made by the run
  // out is passed as a C string because the braced list needs a single element type. Each item
  // becomes a std::string as the loop takes it.
  for (std::string extra : {"--dest", out.c_str(), "--json", "--no-media"}) args.push_back(extra);
  CliResult result = RunCli(args);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
  std::vector<std::string> lines;
  std::string report = JsonOutcomes(result.out, temp);
  // Splits the report at its newlines. Text after the last newline is not counted as a line.
  for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(report.substr(at, end - at));
  // This has to stop the test, as the loop below indexes inputs and outcomes by line. A Python
  // traceback in place of the report would normally fail here too, and it is printed.
  ASSERT_EQ(lines.size(), GetParam().inputs.size()) << report;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& outcome = GetParam().outcomes[i];
    const bool saved = outcome == "whole" || outcome == "in_part";
    // Keeps the text before the second space. In "in_part True mimetype" the spaces are at 7 and
    // 12, so "in_part True" is compared and the member names are left out.
    EXPECT_EQ(lines[i].substr(0, lines[i].find(' ', lines[i].find(' ') + 1)), outcome + (saved ? " True" : " False"));
    // Checked in both directions: a recovered file must have its drawing, and a file in which
    // nothing was found must not have one.
    EXPECT_EQ(fs::exists(out + "/ODGFIX_" + GetParam().inputs[i]), saved) << GetParam().inputs[i];
    EXPECT_EQ(lines[i].find('\\'), std::string::npos) << "member names use /: " << lines[i];
  }
}

// 0 needs every file whole, and one file recovered in part turns it into 3. The last case pairs
// in_part with nothing_found and expects 1, so a file that gave nothing outweighs a partial one.
INSTANTIATE_TEST_SUITE_P(
    Cli, ExitStatus,
    testing::Values(ExitCase{"Whole", {"gen_png_debian_logo__prepend_3.odg"}, 0, {"whole"}},
                    ExitCase{"InPart",
                             {"gen_png_debian_logo__prepend_3.odg", "gen_png_debian_logo__trunc_50.odg"},
                             3,
                             {"whole", "in_part"}},
                    ExitCase{"TextFile", {"text"}, 1, {"nothing_found"}},
                    ExitCase{"EmptyFile", {"empty"}, 1, {"nothing_found"}},
                    ExitCase{"RandomBytes", {"gen_png_debian_logo__trunc_50.odg", "noise"}, 1, {"in_part", "nothing_found"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Cli, JsonMemberNamesUseSlashes) {
  TempFolder temp;
  // The nested member is empty, so its name must be reported even though it has no content.
  ZipBuilder()
      .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
      .Deflated("Configurations2/accelerator/current.xml", "")
      .WriteTo(temp / "a.odg");
  CliResult result = RunCli({"repair", temp / "a.odg", "--dest", temp / "out", "--json"});
  EXPECT_TRUE(Contains(result.out, "\"Configurations2/accelerator/current.xml\"")) << result.out;
}

// A FIFO with no writer must not hold the run: it is refused at once and the
// next file is repaired. The kill after one second bounds the wait.
TEST(Cli, AFifoIsRefusedAtOnce) {
  TempFolder temp;
  const std::string fifo = temp / "pipe.odg";
  // Without the pipe the rest would prove nothing, so a failure here ends the test. Opening a FIFO
  // for reading normally blocks until some process opens it for writing, and none does here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PutFile(temp / "text.odg", "not a drawing");
  // The time limit has to wrap the program itself, so RunCli is not used. Both streams are merged,
  // and the checks below search them together.
  const std::string command = "timeout -s KILL 1 " + ShellQuoted(TESSARY_CLI) + " repair " + ShellQuoted(fifo) + " " +
                              ShellQuoted(temp / "text.odg") + " --dest " + ShellQuoted(temp / "out") + " 2>&1";
  CommandResult result = RunCommand(command);
  EXPECT_EQ(result.exitCode, 1) << result.out;  // 137 had it been killed
  EXPECT_TRUE(Contains(result.out, "tessary-cli: " + fifo + " is a named pipe (FIFO), not a drawing file; it was skipped."))
      << result.out;
  // This message concerns the second file, so it shows that the run went on after refusing the
  // pipe.
  EXPECT_TRUE(Contains(result.out, temp / "text.odg" + " no drawing data found in the file")) << result.out;
}

TEST_F(CorpusRepair, ReportPagesCarryTheMapAndTheMemberTable) {
  const std::string cut = temp / "gen_png_debian_logo__trunc_50.odg";
  // SetUp checks only for the first corpus file, so the second needs a check of its own before it
  // is copied.
  if (!fs::exists(CorpusFile("gen_png_debian_logo__trunc_50.odg"))) GTEST_SKIP();
  fs::copy_file(CorpusFile("gen_png_debian_logo__trunc_50.odg"), cut);
  CliResult result = RunCli({"repair", input, cut, "--dest", out, "--report", temp / "pages"});
  EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
  // Each input gets one page, named after the full file name with .html added, and nothing else
  // may be in the folder.
  EXPECT_EQ(NamesIn(temp / "pages"),
            (std::vector<std::string>{std::string(kName) + ".html", "gen_png_debian_logo__trunc_50.odg.html"}));
  const std::string page = ReadFileBytes(temp / "pages/gen_png_debian_logo__trunc_50.odg.html");
  EXPECT_TRUE(Contains(page, "Repaired in part")) << page;
  EXPECT_TRUE(Contains(page, "<svg class=\"map\"")) << page;
  // The picture is cut halfway: its rows before the cut come back, in part.
  EXPECT_TRUE(Contains(page, "fill=\"#e8a93a\"")) << "the cut picture shows as recovered in part";
  EXPECT_TRUE(Contains(page, "<tr class=\"part\"><td>Pictures/1000000100000030000000303B373E26E1929063.png</td>"))
      << page;
  // The number of rows is left open: the test matches the text on both sides of it, here and in
  // the next check, and fixes only the total of 48.
  EXPECT_TRUE(Contains(result.out, "Pictures/1000000100000030000000303B373E26E1929063.png: the first ")) << result.out;
  EXPECT_TRUE(Contains(result.out, " of 48 rows decoded, the rest left transparent, recovered in part")) << result.out;
  EXPECT_TRUE(Contains(ReadFileBytes(temp / ("pages/" + std::string(kName) + ".html")), "Repaired whole"));
}

TEST(Cli, SalvageWritesTheRecoverableMembersIntoTheFolder) {
  TempFolder temp;
  // The raw text puts 22 bytes in front of the first member, so the archive does not begin with a
  // zip signature. The members themselves are intact, which is why the run is expected to exit
  // with 0.
  ZipBuilder()
      .Raw("three bytes of damage:")
      .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
      .Deflated("content.xml", std::string(3000, 'c'))
      .Deflated("Pictures/p.png", "picture")
      .Add({.name = "styles.xml", .data = "<styles/>", .method = 8, .streamed = true})
      .WriteTo(temp / "damaged.odg");
  CliResult result = RunCli({"salvage", temp / "damaged.odg", "--into", temp / "into"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The paths are relative to the folder and in byte order, so Pictures comes first. The full list
  // also shows that the leading damage is not written out as a file.
  EXPECT_EQ(FilesBelow(temp / "into"),
            (std::vector<std::string>{"Pictures/p.png", "content.xml", "mimetype", "styles.xml"}));
  EXPECT_EQ(ReadFileBytes(temp / "into/content.xml"), std::string(3000, 'c'));
  EXPECT_EQ(ReadFileBytes(temp / "into/styles.xml"), "<styles/>");
  for (const char* line : {" file is open....", " file is extracted....", " file is closed...."})
    EXPECT_TRUE(Contains(result.out, temp / "damaged.odg" + line)) << result.out;
}

// salvage exits as repair does, and invents nothing where nothing came back.
TEST(Cli, SalvageExitsByWhatCameBack) {
  TempFolder temp;
  std::string cut = ZipBuilder()
                        .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                        .Deflated("Pictures/p.png", std::string(4000, 'p'))
                        .bytes();
  // The file loses its last 10 bytes. Something still comes back, but not everything, so 3 is
  // expected and not the 0 of an undamaged set of members.
  cut.resize(cut.size() - 10);
  WriteFileBytes(temp / "cut.odg", cut);
  CliResult inPart = RunCli({"salvage", temp / "cut.odg", "--into", temp / "cut"});
  EXPECT_EQ(inPart.exitCode, 3) << inPart.out;
  WriteFileBytes(temp / "text.odg", "just a text file, no drawing in it");
  CliResult nothing = RunCli({"salvage", temp / "text.odg", "--into", temp / "nothing"});
  EXPECT_EQ(nothing.exitCode, 1) << nothing.out;
  // Not even a mimetype file may be made up for an input that contained none.
  EXPECT_TRUE(FilesBelow(temp / "nothing").empty());
}

// Returns everything written to the stream so far. The flush and rewind are required, since C does
// not allow a read straight after a write on the same stream. The position is left at the end of
// the file.
std::string Written(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
  return text;
}

// Gives each test two temporary files in place of the standard streams. They are not terminals, so
// the view's plain output can be compared exactly. TearDown runs after the test body has ended, so
// a view local to the body is gone before its streams are closed.
struct TerminalViewTest : testing::Test {
  void TearDown() override {
    std::fclose(out);
    std::fclose(err);
  }
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
};

TEST_F(TerminalViewTest, PrintsLogLinesPlainAndMessagesAsTextWhenNotATerminal) {
  tessary::TerminalView view({"/d/a.odg"}, "/out", false, out, err);
  view.EnterStage(tessary::RunStage::Repairing);
  view.SetProgressRange(tessary::ProgressBar::Total, 0, 2);
  view.AppendLog("/d/a.odg  Repaired....\r\n", tessary::LogColour::Green);
  view.SetProgressPos(tessary::ProgressBar::Total, 1);
  // The break becomes a newline, and the link tags go while their text stays. Entities are decoded
  // exactly once: &#39; becomes an apostrophe, and &amp;lt; becomes &lt; and not a bare angle
  // bracket.
  view.ShowMessage("Done.<br><a href='/o&#39;k &lt;x&gt; &amp;lt;'>/o&#39;k &lt;x&gt; &amp;lt;</a>",
                   tessary::MessageStyle::Notice, true);
  // The exact match shows that the green colour adds no codes, that the carriage return is
  // dropped, and that the stage and progress calls print nothing here. The next check shows the
  // same for the error stream.
  EXPECT_EQ(Written(out), "/d/a.odg  Repaired....\n");
  EXPECT_EQ(Written(err), "tessary-cli: Done.\n/o'k <x> &lt;\n");
}

// Fails until TerminalView::AppendLog stops matching a red line to every row
// whose path merely begins it: "/d/a.odg b.odg cannot be saved..." marks
// "/d/a.odg" failed too, so the --json report says it was not saved.
TEST_F(TerminalViewTest, ARedLineCountsOnlyForItsOwnFile) {
  tessary::TerminalView view({"/d/a.odg", "/d/a.odg b.odg"}, "/out", false, out, err);
  view.SetFileRowData(0, 1);
  view.SetFileRowData(1, 1);
  view.AppendLog("/d/a.odg saving of file done....\r\n", tessary::LogColour::Green);
  view.AppendLog("/d/a.odg b.odg cannot be saved,as it is not Repaired.\r\n", tessary::LogColour::Red);
  EXPECT_FALSE(view.RowFailedToSave(0));
  EXPECT_TRUE(view.RowFailedToSave(1));
}

}  // namespace
