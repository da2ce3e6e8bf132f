// SPDX-License-Identifier: GPL-2.0-or-later
// Replays every input the salvage and rebuild fuzzers found through the same
// path they took: scan, salvage, package completion, rebuild, scan again;
// and through the same steps in memory. What the Deflate differential found
// is decoded again by our decoder and zlib's.
#include <gtest/gtest.h>

#include <chrono>

#include "fault_support.h"
#include "fixture_files.h"
#include "fuzz/deflate_agreement.h"
#include "fuzz/fuzz_paths.h"
#include "tests/support/zip_builder.h"

namespace faults {
namespace {

std::vector<std::string> ArchiveFixtures() {
  auto files = FixtureFiles(TESSARY_FUZZ_FIXTURES "/salvage");
  for (const char* target : {"/rebuild", "/memory"}) {
    auto more = FixtureFiles(std::string(TESSARY_FUZZ_FIXTURES) + target);
    files.insert(files.end(), more.begin(), more.end());
  }
  return files;
}

class FuzzFinding : public testing::TestWithParam<std::string> {};

TEST_P(FuzzFinding, SalvagesAndRebuildsCleanly) {
  Sandbox box;
  const std::string root = box.Folder("fuzz");
  tessary::fuzz::UseSandbox(root);
  const std::string bytes = ReadFileBytes(GetParam());
  ASSERT_FALSE(bytes.empty());

  const auto started = std::chrono::steady_clock::now();
  const auto problems = tessary::fuzz::SalvageAndRebuildBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                              bytes.size(), root);

  EXPECT_EQ(problems, std::vector<std::string>{});
  const auto inMemory = tessary::fuzz::SalvageAndRebuildInMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                                 bytes.size());
  EXPECT_EQ(inMemory, std::vector<std::string>{});
  // Some findings were hangs: each must now finish in far less than the fuzzers' 10 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FuzzFinding, testing::ValuesIn(ArchiveFixtures()),
                         [](const testing::TestParamInfo<std::string>& info) { return FixtureName(info.param); });

class DeflateFinding : public testing::TestWithParam<std::string> {};

TEST_P(DeflateFinding, DecodesAsZlibDoes) {
  const std::string bytes = ReadFileBytes(GetParam());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(tessary::fuzz::DeflateDisagreements(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeflateFinding,
                         testing::ValuesIn(FixtureFiles(TESSARY_FUZZ_FIXTURES "/deflate_differential")),
                         [](const testing::TestParamInfo<std::string>& info) { return FixtureName(info.param); });

}  // namespace
}  // namespace faults
