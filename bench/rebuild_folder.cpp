// SPDX-License-Identifier: GPL-2.0-or-later
// Rebuilds an archive from a folder, as the save run does; for the benchmarks.
//   tessary-rebuild-folder FOLDER OUT [THREADS]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jobs/zip_writer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER OUT [THREADS]\n", argv[0]);
    return 2;
  }
  unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
  tessary::RebuildResult result = tessary::ZipWriter::Rebuild(argv[1], argv[2], "", threads);
  if (result.error) std::fprintf(stderr, "%s: %s\n", result.failedMember.c_str(), std::strerror(result.error));
  return result.error ? 1 : 0;
}
