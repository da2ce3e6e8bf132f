// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/byte_search.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "platform/file_reader.h"
#include "salvage/file_scan.h"
#include "platform/posix_io.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

using namespace tessary;

namespace {

// Checks a fast byte search at three levels: FindBytes over memory, FileReader::Find over a file,
// and ScanLocalHeaders over zip members set in noise. Noise supplies filler without a 'P' and the
// signature is planted at chosen places. The first two tests take their expected hits from
// AllPlaces, the third from offsets noted while its file was built. Seeds are fixed, so a failure
// repeats.
const std::string kSignature("PK\x03\x04", 4);

// The plain byte-by-byte search the fast one must agree with.
std::vector<std::size_t> AllPlaces(const std::string& hay, const std::string& needle) {
  std::vector<std::size_t> places;
  // The bound is a sum because hay.size() - needle.size() would wrap around for a hay shorter than
  // the needle.
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (hay.compare(i, needle.size(), needle) == 0) places.push_back(i);
  return places;
}

// Noise that holds no "P", so only planted signatures can match.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
    if (c == 'P') c = 'Q';
  }
  return bytes;
}

TEST(ByteSearchTest, AgreesWithAPlainSearchAtEveryLengthAndAlignment) {
  // Near misses (first and last byte right, middle wrong) test the full compare.
  for (std::size_t size = 0; size <= 100; ++size) {
    // Runs to at == size. The last places leave no room for four bytes, so there the hay holds
    // near misses only and FindBytes must return null.
    for (std::size_t at = 0; at + 4 <= size + 4; ++at) {
      std::string hay = Noise(size, static_cast<unsigned>(size));
      for (std::size_t i = 0; i + 4 <= size; i += 7) hay.replace(i, 4, "PKx\x04", 4);
      if (at + 4 <= size) hay.replace(at, 4, kSignature);
      auto expected = AllPlaces(hay, kSignature);
      const auto* base = reinterpret_cast<const unsigned char*>(hay.data());
      const auto* hit = FindBytes(base, hay.size(), reinterpret_cast<const unsigned char*>(kSignature.data()), 4);
      if (expected.empty())
        EXPECT_EQ(hit, nullptr) << size << " " << at;
      else
        EXPECT_EQ(hit - base, static_cast<std::ptrdiff_t>(expected.front())) << size << " " << at;
    }
  }
}

TEST(ByteSearchTest, FileReaderFindsEveryPlantedSignatureAcrossBufferBoundaries) {
  std::string bytes = Noise(3 * 1024 * 1024 + 77, 5);
  for (std::size_t boundary : {std::size_t{1} << 20, std::size_t{2} << 20}) {
    // Eight signatures, 1, 6, ... 36 bytes before the boundary. Steps of 5 keep the 4-byte
    // signatures apart, and only the one at 1 straddles, with three bytes beyond; the next line's
    // follows it directly.
    for (std::size_t back = 1; back <= 40; back += 5) bytes.replace(boundary - back, 4, kSignature);
    bytes.replace(boundary + 3, 4, kSignature);
  }
  // 41 is odd, so 64 steps of it meet each offset modulo 64 once.
  for (std::size_t at = 100000; at < 100000 + 64 * 41; at += 41) bytes.replace(at, 4, kSignature);  // every lane of a block
  bytes.replace(bytes.size() - 4, 4, kSignature);

  TempFolder folder;
  WriteFileBytes(folder / "noise", bytes);
  UniqueFd fd(::open((folder / "noise").c_str(), O_RDONLY));
  FileReader reader(fd.get(), bytes.size());
  std::vector<std::size_t> found;
  std::uint64_t from = 0;
  while (std::optional<std::uint64_t> hit = reader.Find(kSignature, from, bytes.size())) {
    found.push_back(*hit);
    // One past the hit, not past the signature, as AllPlaces steps too.
    from = *hit + 1;
  }
  EXPECT_EQ(found, AllPlaces(bytes, kSignature));
  // A fixed count, so that a fault shared by both searches cannot pass.
  EXPECT_EQ(found.size(), 2 * (8 + 1) + 64 + 1u);
}

TEST(ByteSearchTest, ScannerFindsEveryMemberPlantedInNoiseInFileOrder) {
  std::string bytes;
  std::vector<std::pair<std::string, std::uint64_t>> planted;
  for (int i = 0; i < 40; ++i) {
    // Gaps chosen so headers land at every offset modulo 32 and straddle the buffer's end.
    bytes += Noise(i == 20 ? (1 << 20) - bytes.size() - 17 : 997 + i * 33, static_cast<unsigned>(i));
    std::string name = "m" + std::to_string(i);
    // Must come before the append, while bytes.size() is still the header's offset: m0 starts at
    // 997, and its data at 997 + 30 + 2 = 1029.
    planted.emplace_back(name, bytes.size() + 30 + name.size());
    bytes += ZipBuilder().Stored(name, Noise(50 + i, 100 + i)).bytes();
  }
  TempFolder folder;
  WriteFileBytes(folder / "noise.odg", bytes);
  RecordingView view;
  std::atomic<int> running{1};
  ASSERT_TRUE(ScanLocalHeaders(view, folder / "noise.odg", running));
  std::vector<std::pair<std::string, std::uint64_t>> found;
  for (const auto& row : view.scanRows) found.emplace_back(row.path, row.dataOffset);
  EXPECT_EQ(found, planted);
}

}  // namespace
