// SPDX-License-Identifier: GPL-2.0-or-later
// Replays every input the salvage and rebuild fuzzers found through the same
// path they took: scan, salvage, package completion, rebuild, scan again;
// and through the same steps in memory. What the Deflate differential found
// is decoded again by our decoder and zlib's, and what the mending fuzzer
// found is mended again, and what the realigning fuzzer found realigned.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "fault_support.h"
#include "fixture_files.h"
#include "fuzz/carve_check.h"
#include "fuzz/deflate_agreement.h"
#include "fuzz/fuzz_paths.h"
#include "salvage/deflate/deflate_mend.h"
#include "salvage/deflate/deflate_realign.h"
#include "salvage/xml/xml_output_judge.h"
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

// The sanitizers slow the engine several times over, more so on a machine
// busy with other tests; a hang still shows.
#ifdef __SANITIZE_ADDRESS__
constexpr auto kMostTime = std::chrono::seconds(60);
#else
constexpr auto kMostTime = std::chrono::seconds(10);
#endif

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
  EXPECT_LT(std::chrono::steady_clock::now() - started, kMostTime);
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

class CarveFinding : public testing::TestWithParam<std::string> {};

TEST_P(CarveFinding, KeepsTheCarvesPromises) {
  const std::string bytes = ReadFileBytes(GetParam());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(BrokenCarvePromise(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CarveFinding, testing::ValuesIn(FixtureFiles(TESSARY_FUZZ_FIXTURES "/carve")),
                         [](const testing::TestParamInfo<std::string>& info) { return FixtureName(info.param); });

// As the mending fuzzer reads its input: the first four bytes give the
// CRC-32 and the member's size, the fifth whether output is judged as XML.
class DeflateMendFinding : public testing::TestWithParam<std::string> {};

TEST_P(DeflateMendFinding, MendsWithinTheMembersSize) {
  const std::string bytes = ReadFileBytes(GetParam());
  ASSERT_GT(bytes.size(), 5u);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::uint32_t crc = 0;
  std::memcpy(&crc, data, 4);
  const std::uint32_t memberSize = 1 + (crc & 0xFFFF);
  const tessary::XmlOutputJudge xml;
  const auto mend = tessary::MendDeflate({data + 5, bytes.size() - 5}, memberSize, crc, (data[4] & 1) ? &xml : nullptr,
                                         nullptr, tessary::MendingBudget(memberSize) / 16);
  EXPECT_LE(mend.data.size(), memberSize);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeflateMendFinding,
                         testing::ValuesIn(FixtureFiles(TESSARY_FUZZ_FIXTURES "/deflate_mend")),
                         [](const testing::TestParamInfo<std::string>& info) { return FixtureName(info.param); });

// As the realigning fuzzer reads its input: the first two bytes give the
// member's size. What comes back is that size, its unknown stretches zeroed.
class DeflateRealignFinding : public testing::TestWithParam<std::string> {};

TEST_P(DeflateRealignFinding, RealignsToTheMembersSize) {
  const std::string bytes = ReadFileBytes(GetParam());
  ASSERT_GT(bytes.size(), 2u);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint32_t memberSize = 1 + (data[0] | (std::uint32_t{data[1]} << 8));
  const auto gapped = tessary::RealignDeflate({data + 2, bytes.size() - 2}, memberSize, tessary::XmlOutputJudge{},
                                              nullptr, tessary::MendingBudget(memberSize) / 4);
  if (!gapped) return;
  EXPECT_EQ(gapped->bytes.size(), memberSize);
  for (const tessary::ByteRange& range : gapped->unknown)
    EXPECT_EQ(gapped->bytes.substr(range.begin, range.end - range.begin), std::string(range.end - range.begin, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeflateRealignFinding,
                         testing::ValuesIn(FixtureFiles(TESSARY_FUZZ_FIXTURES "/deflate_realign")),
                         [](const testing::TestParamInfo<std::string>& info) { return FixtureName(info.param); });

}  // namespace
}  // namespace faults
