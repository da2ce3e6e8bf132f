// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/file_outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "jobs/repair_run.h"
#include "jobs/salvage_map.h"
#include "jobs/work_area.h"
#include "tests/jobs/job_fixtures.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;
namespace fs = std::filesystem;

namespace {

// Checks what a repair reports about a file, from the whole run down to the texts and the byte
// map. The parameterised test runs RepairRun on one made or copied input per case and compares the
// row, the log and the work folder it leaves. The remaining tests skip the run: they fill a
// SalvageReport by hand and pass it to SalvageMap, JudgeSalvage or LossText. In those reports the
// order of the members and fixes matters to the expected results.
const std::string kPartCorpusFile = "gen_png_debian_logo__trunc_50.odg";
// Its picture is cut halfway: the rows before the cut come back, in part.
const std::string kCutPicture = "Pictures/1000000100000030000000303B373E26E1929063.png";

// The seed is fixed, so the noise that must not be taken for a drawing is the same on each run.
std::string RandomBytes(std::size_t size) {
  std::mt19937 random(13);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// One input and everything the run should show for it. The verdict carries its own leading spaces,
// because it is joined directly to the path.
struct OutcomeCase {
  const char* label;
  std::function<std::string(const TempFolder&)> make;  // writes the input, returns its path
  RowImage image;
  const char* colour;  // of the file's verdict line
  std::string verdict;  // the verdict line's text after the path
  int rowData;
  bool preview;  // a picture came back, so the log says a preview is available
};

// Holds no state of its own; TEST_P needs a fixture class that carries the parameter.
class RepairOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(RepairOutcome, RowImageLogLineAndSavedMarkSayWhatCameBack) {
  // A folder left from an earlier run would upset the check below on whether this input's folder
  // exists.
  WipeFolder(WorkAreaRoot());
  TempFolder temp;
  const std::string path = GetParam().make(temp);
  // An empty path means the corpus file is absent, which skips the case instead of failing it.
  if (path.empty()) GTEST_SKIP() << "no corpus at " << TESSARY_CORPUS;
  RecordingView view({path});
  std::atomic<int> running{1};
  RepairRun(view, running);

  EXPECT_EQ(view.rows[0].image, GetParam().image);
  EXPECT_EQ(view.rows[0].data, GetParam().rowData);
  // The whole line is compared, not a part of it. For the first case it reads "green: ", the path,
  // then "  Repaired....".
  const std::string verdict = std::string(GetParam().colour) + ": " + path + GetParam().verdict;
  EXPECT_NE(std::find(view.logLines.begin(), view.logLines.end(), verdict), view.logLines.end())
      << verdict << "\n" << testing::PrintToString(view.logLines);
  const bool nothing = GetParam().image == RowImage::NothingFound;
  // A file with nothing in it leaves no folder behind for the save to turn into an empty drawing.
  EXPECT_EQ(fs::exists(FileFolderPath({path}, 0)), !nothing);
  // Counting, rather than searching, also catches a preview line logged twice.
  EXPECT_EQ(std::count_if(view.logLines.begin(), view.logLines.end(),
                          [](const std::string& l) { return l.find("preview of file is available") != std::string::npos; }),
            GetParam().preview ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RepairOutcome,
    testing::Values(
        OutcomeCase{"Whole",
                    [](const TempFolder& t) {
                      // The manifest lists both members besides the mimetype, so nothing has to be
                      // written anew and the verdict names no fix.
                      ZipBuilder()
                          .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                          .Deflated("content.xml", "<office:document-content>" + std::string(2000, ' ') +
                                                       "</office:document-content>")
                          .Deflated("Thumbnails/thumbnail.png", "thumbnail")
                          .Manifest({"content.xml", "Thumbnails/thumbnail.png"})
                          .WriteTo(t / "whole.odg");
                      return t / "whole.odg";
                    },
                    RowImage::Repaired, "green", "  Repaired....", 1, true},
        OutcomeCase{"InPart",
                    [](const TempFolder& t) {
                      // The corpus file is copied to the temporary folder, so the run works on the
                      // copy and the log shows a path the test knows.
                      const std::string corpus = std::string(TESSARY_CORPUS) + "/damaged/" + kPartCorpusFile;
                      if (!fs::exists(corpus)) return std::string();
                      fs::copy_file(corpus, t / kPartCorpusFile);
                      return t / kPartCorpusFile;
                    },
                    RowImage::RepairedInPart, "amber",
                    "  Repaired in part.... cut: " + kCutPicture + "; manifest written anew", 1, true},
        OutcomeCase{"ContentReplacedByTheTemplate",
                    [](const TempFolder& t) {
                      // With no content.xml the page comes from the template. The row still counts
                      // as repaired in part, with data 1, but there is no picture and so no
                      // preview.
                      ZipBuilder()
                          .Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
                          .Manifest({})
                          .WriteTo(t / "nocontent.odg");
                      return t / "nocontent.odg";
                    },
                    RowImage::RepairedInPart, "amber",
                    "  Repaired in part.... content.xml replaced by an empty page; manifest written anew", 1, false},
        OutcomeCase{"TextFile",
                    [](const TempFolder& t) {
                      PutFile(t / "h.odg", "This is not a drawing.\n");
                      return t / "h.odg";
                    },
                    RowImage::NothingFound, "red", " no drawing data found in the file", 0, false},
        OutcomeCase{"EmptyFile",
                    [](const TempFolder& t) {
                      PutFile(t / "empty.odg", "");
                      return t / "empty.odg";
                    },
                    RowImage::NothingFound, "red", " no drawing data found in the file", 0, false},
        OutcomeCase{"RandomBytes",
                    [](const TempFolder& t) {
                      // 64 KiB of noise tests that chance byte patterns are not taken for members,
                      // which the short text and the empty file cannot show.
                      PutFile(t / "noise.odg", RandomBytes(64 * 1024));
                      return t / "noise.odg";
                    },
                    RowImage::NothingFound, "red", " no drawing data found in the file", 0, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Sets just the fields the tests need. The range is half open: it starts at the header and ends
// before dataEnd, so 100 to 300 is 200 bytes.
MemberReport Member(const char* path, ExtractOutcome outcome, std::uint64_t from, std::uint64_t to) {
  MemberReport member{path, outcome};
  member.headerOffset = from;
  member.dataEnd = to;
  return member;
}

TEST(SalvageMap, ColoursEveryByteByWhatItBecame) {
  SalvageReport report;
  report.fileSize = 1000;
  // Members a and b touch and are both whole, so they merge into one stretch from 100 to 400.
  // Member c is cut at 500, and from there to the header of e at 800 everything is damaged,
  // including the lost member d at 700 to 760.
  report.members = {Member("a", ExtractOutcome::Whole, 100, 300), Member("b", ExtractOutcome::Whole, 300, 400),
                    Member("c", ExtractOutcome::Partial, 400, 500), Member("d", ExtractOutcome::Lost, 700, 760),
                    Member("e", ExtractOutcome::Whole, 800, 900)};
  const std::vector<MapStretch> map = SalvageMap(report);
  // The stretches are turned into tuples, which compare with == and can be checked as one list.
  auto kinds = [&] {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, StretchKind>> out;
    for (const auto& s : map) out.emplace_back(s.from, s.to, s.kind);
    return out;
  }();
  using K = StretchKind;
  // Damage before the first member lies outside any; the rest of a cut member up
  // to the next header is its damaged remainder; the directory after the last is outside.
  EXPECT_EQ(kinds, (std::vector<std::tuple<std::uint64_t, std::uint64_t, StretchKind>>{{0, 100, K::Outside},
                                                                                      {100, 400, K::Whole},
                                                                                      {400, 500, K::InPart},
                                                                                      {500, 800, K::Damaged},
                                                                                      {800, 900, K::Whole},
                                                                                      {900, 1000, K::Outside}}));
  // The totals come in the order whole, in part, damaged, outside: 300 + 100, 100, 300 and 100 +
  // 100, which add up to the file size of 1000.
  EXPECT_EQ(StretchTotals(map), (std::vector<std::uint64_t>{400, 100, 300, 200}));
}

TEST(SalvageMap, StaysInsideTheFileWhenAMemberClaimsMore) {
  SalvageReport report;
  report.fileSize = 50;
  // The first member claims to end at 4000 in a file of 50 bytes; the second is listed later but
  // starts earlier and overlaps it. The test leaves the kinds open and pins what must hold for
  // such input: the map starts at 0, ends at 50 and has neither gaps nor overlaps.
  report.members = {Member("cut", ExtractOutcome::Partial, 10, 4000), Member("dup", ExtractOutcome::Whole, 5, 20)};
  const auto map = SalvageMap(report);
  // Stops the test here on an empty map, since front and back may not be called on one.
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(map.front().from, 0u);
  EXPECT_EQ(map.back().to, 50u);
  for (std::size_t i = 1; i < map.size(); ++i) EXPECT_EQ(map[i].from, map[i - 1].to);
}

// A lost picture that only the drawing names was never found in the file:
// it takes no bytes of the map and marks none as damaged.
TEST(SalvageMap, APictureFoundNowhereInTheFileLeavesTheMapAsItWas) {
  SalvageReport report;
  report.fileSize = 400;
  report.members = {Member("content.xml", ExtractOutcome::Whole, 100, 300)};
  const auto before = SalvageMap(report);
  // Apart from the path the report keeps its defaults, so it names no place in the file.
  MemberReport standIn;
  standIn.path = "Pictures\\gone.png";
  report.members.push_back(standIn);
  const auto after = SalvageMap(report);
  // The loop indexes both maps, so a difference in length has to end the test first.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].from, before[i].from);
    EXPECT_EQ(after[i].to, before[i].to);
    EXPECT_EQ(after[i].kind, before[i].kind) << i;
  }
}

// One report is changed step by step, so the order of the steps matters. No members, or just a
// lost one, is nothing found; a lost and a whole one together are in part; the whole one alone is
// whole; and a single package fix brings that back to in part.
TEST(JudgeSalvage, OnlyAFileWithEveryMemberWholeAndNothingWrittenAnewIsWhole) {
  SalvageReport report;
  EXPECT_EQ(JudgeSalvage(report), FileOutcome::NothingFound);
  report.members = {Member("x", ExtractOutcome::Lost, 0, 10)};
  EXPECT_EQ(JudgeSalvage(report), FileOutcome::NothingFound);
  report.members.push_back(Member("content.xml", ExtractOutcome::Whole, 10, 20));
  EXPECT_EQ(JudgeSalvage(report), FileOutcome::InPart);
  // Removes the lost member x, leaving content.xml alone.
  report.members.erase(report.members.begin());
  EXPECT_EQ(JudgeSalvage(report), FileOutcome::Whole);
  report.packageFixes = {"mimetype"};
  EXPECT_EQ(JudgeSalvage(report), FileOutcome::InPart);
  EXPECT_EQ(LossText(report), "mimetype written anew");
}


TEST(PackageFixText, SaysWhatEachFixDid) {
  // A fix is a keyword, followed by its argument where it has one: a path, a page size or a style
  // name. The text is built around that argument.
  const std::pair<const char*, const char*> cases[] = {
      {"manifest", "manifest written anew"},
      {"placeholder Pictures/a.png", "Pictures/a.png stood in by a blank picture"},
      {"page layout 59.4cm x 42cm", "page layout rebuilt as 59.4cm x 42cm"},
      {"style P1", "style P1 stood in by an empty one"}};
  for (const auto& [fix, text] : cases) EXPECT_EQ(PackageFixText(fix), text);
  SalvageReport report;
  // The two styles are apart in the list, yet they share one phrase in the plural, placed after
  // the other fixes. Those keep their own order.
  report.packageFixes = {"page layout 28cm x 21cm", "style P1", "manifest", "style T1"};
  EXPECT_EQ(LossText(report), "page layout rebuilt as 28cm x 21cm; manifest written anew; styles P1, T1 stood in by empty ones");
}

}  // namespace
