// SPDX-License-Identifier: GPL-2.0-or-later
// The carve's one pass over an image against reading the image as cat does
// (128 KiB at a time, the bytes thrown away), as ratios of times measured in
// the same run, alternating, best of three each after a warm-up read:
//   survey        the pass that notes every ZIP record
//   carve         the survey, the file system's listing, telling documents
//                 apart, reassembly and writing each document's bytes out
//                 (the repair of each document that follows is not counted)
// Usage: survey_bench IMAGE   (bench/carve_bench.py builds a 4 GiB one)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "jobs/carve_run.h"
#include "jobs/work_area.h"
#include "platform/posix_io.h"
#include "salvage/carve/image_survey.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::atomic<int> kRunning{1};

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void ReadAsCatDoes(const char* path) {
  tessary::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  std::vector<char> buffer(128 << 10);
  while (::read(fd.get(), buffer.data(), buffer.size()) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: survey_bench IMAGE\n");
    return 2;
  }
  const char* image = argv[1];
  tessary::UniqueFd fd(::open(image, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    std::perror(image);
    return 1;
  }
  const std::uint64_t length = tessary::FileSizeOf(fd.get());
  const std::string folder = std::filesystem::temp_directory_path() / ("survey-bench-" + std::to_string(::getpid()));
  ReadAsCatDoes(image);

  double cat = 1e9, survey = 1e9, carve = 1e9;
  std::size_t records = 0, documents = 0;
  for (int run = 0; run < 3; ++run) {
    cat = std::min(cat, Seconds([&] { ReadAsCatDoes(image); }));
    survey = std::min(survey, Seconds([&] { records = tessary::SurveyImage(fd.get(), length, kRunning).locals.size(); }));
    tessary::WipeFolder(folder);
    std::filesystem::create_directory(folder);
    carve = std::min(carve, Seconds([&] { documents = tessary::CarveSource(image, folder, kRunning).files.size(); }));
  }
  tessary::WipeFolder(folder);
  std::printf("image %.2f GiB, %zu local headers, %zu documents\n", static_cast<double>(length) / (1 << 30), records,
              documents);
  std::printf("cat (baseline)  1.00\nsurvey          %.2f\ncarve           %.2f\n", survey / cat, carve / cat);
  return 0;
}
