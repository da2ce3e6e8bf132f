// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/preview_lookup.h"

#include <gtest/gtest.h>

#include "jobs/work_area.h"
#include "tests/jobs/job_fixtures.h"

using namespace tessary;

namespace {

// Checks which picture, if any, PreviewLookup offers for a row, using the small folders
// MakeFileFolder fills for that row. Both fixtures wipe the work area before each test, so an
// answer depends only on what the test itself put there. The plain tests cover the three states
// and the empty result for a negative row, while the parameterised test varies nothing but the
// file name.
const std::vector<std::string> kRows = {"/plans/site.odg", "/plans/other.odg"};

struct PreviewLookupTest : testing::Test {
  void SetUp() override { WipeFolder(WorkAreaRoot()); }
};

// "Not repaired" is an answer of its own: the optional is filled and carries a state with an empty
// path, unlike the empty optional a negative row gives.
TEST_F(PreviewLookupTest, BeforeAnyRepairEveryRowIsNotRepaired) {
  for (int row : {0, 1}) {
    auto choice = PreviewLookup(kRows, row);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->state, PreviewState::NotRepaired);
    EXPECT_EQ(choice->picturePath, "");
  }
}

TEST_F(PreviewLookupTest, ANegativeRowLeavesThePaneAlone) {
  // Row 0 has a thumbnail to show, so the empty result can only come from the row number.
  MakeFileFolder(kRows, 0, {{"Thumbnails/thumbnail.png", "t"}});
  EXPECT_FALSE(PreviewLookup(kRows, -1));
}

TEST_F(PreviewLookupTest, TheThumbnailComesFirst) {
  // Pictures/a.png sorts before Thumbnails/thumbnail.png, so taking the first picture in name
  // order would fail here.
  const std::string folder = MakeFileFolder(kRows, 1, {{"Pictures/a.png", "p"}, {"Thumbnails/thumbnail.png", "t"}});
  auto choice = PreviewLookup(kRows, 1);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->state, PreviewState::Picture);
  EXPECT_EQ(choice->picturePath, folder + "/Thumbnails/thumbnail.png");
}

TEST_F(PreviewLookupTest, WithoutAThumbnailAPictureIsShown) {
  const std::string folder = MakeFileFolder(kRows, 0, {{"content.xml", "c"}, {"Pictures/logo.gif", "p"}});
  auto choice = PreviewLookup(kRows, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->state, PreviewState::Picture);
  EXPECT_EQ(choice->picturePath, folder + "/Pictures/logo.gif");
}

// Once the work area exists, a row without a folder or a picture has no image.
TEST_F(PreviewLookupTest, NoPictureGivesNoImage) {
  MakeFileFolder(kRows, 0, {{"content.xml", "c"}, {"Pictures/vector.svg", "s"}});
  // Row 0 has a folder whose svg does not count as a picture; row 1 has no folder at all.
  for (int row : {0, 1}) {
    auto choice = PreviewLookup(kRows, row);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->state, PreviewState::NoImage) << row;
    EXPECT_EQ(choice->picturePath, "") << row;
  }
}

class PictureNames : public testing::TestWithParam<std::pair<std::string, bool>> {
  void SetUp() override { WipeFolder(WorkAreaRoot()); }
};

TEST_P(PictureNames, DecideWhatIsAPicture) {
  const auto& [name, picture] = GetParam();
  const std::string folder = MakeFileFolder(kRows, 0, {{"Pictures/" + name, "x"}});
  auto choice = PreviewLookup(kRows, 0);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->state, picture ? PreviewState::Picture : PreviewState::NoImage);
  EXPECT_EQ(choice->picturePath, picture ? folder + "/Pictures/" + name : "");
}

INSTANTIATE_TEST_SUITE_P(PreviewLookup, PictureNames,
                         testing::Values(std::pair{"PHOTO.JPG", true}, std::pair{"a.jpeg", true},
                                         std::pair{"b.Bmp", true}, std::pair{"c.gif", true},
                                         std::pair{"d.emf", true}, std::pair{"e.png", true},
                                         std::pair{"x.svg", false}, std::pair{"x.wmf", false},
                                         std::pair{"x.tif", false}, std::pair{"jpg", false},
                                         std::pair{"x.png.xml", false}, std::pair{"x.jpgx", false}));

}  // namespace
