// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the tests with TMPDIR pointing at a fresh folder of this process, so
// that the work area, scratch files and test folders never meet a real work
// area or another test process; times are read in UTC.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* parent = ::getenv("TMPDIR");
  std::string pattern = std::string(parent && *parent == '/' ? parent : "/tmp") + "/run-XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  ::setenv("TMPDIR", pattern.c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::permissions(pattern, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(pattern, ignored);
  return result;
}
