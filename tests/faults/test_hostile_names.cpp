// SPDX-License-Identifier: GPL-2.0-or-later
// Member names made to lead out of the file folder: absolute paths, "..",
// drive letters, backslashes, NUL bytes and names too long for the file
// system. Nothing lands outside the file folder, and both listed files are
// repaired and saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "fault_support.h"
#include "jobs/work_area.h"
#include "salvage/file_scan.h"
#include "tests/support/zip_builder.h"

namespace faults {
namespace {

std::vector<std::string> HostileNames(const std::string& outside) {
  std::string deep;  // longer than a path may be
  while (deep.size() < 5000) deep += std::string(200, 'd') + "/";
  return {outside + "/absolute.txt",
          "../up.txt",
          "..\\up-backslash.txt",
          "Pictures/../../up-through.txt",
          "Pictures\\..\\..\\..\\up-through-backslash.txt",
          "C:\\drive.txt",
          "C:..\\drive-up.txt",
          "C:/../drive-slash-up.txt",
          "\\\\server\\share\\unc.txt",
          std::string("nul\0/../../after-nul.txt", 24),
          std::string("\0/../leading-nul.txt", 20),
          std::string(300, 'L') + ".txt",
          deep + "deep.txt",
          "/"};
}

// Every member name of the archive at `path`, as the scan widens them ("\" separators).
std::vector<std::string> MemberNames(const std::string& path) {
  RecordingView view;
  std::atomic<int> running{1};
  tessary::ScanLocalHeaders(view, path, running);
  std::vector<std::string> names;
  for (const auto& row : view.scanRows) names.push_back(row.path);
  return names;
}

bool LeadsOut(const std::string& name) {
  const bool drive = name.size() > 1 && name[1] == ':';
  if (name.empty() || name.front() == '\\' || name.front() == '/' || drive) return true;
  std::string wrapped = "/" + name + "/";
  std::replace(wrapped.begin(), wrapped.end(), '\\', '/');
  return wrapped.find("/../") != std::string::npos;
}

TEST(HostileNames, NoMemberLandsOutsideItsFileFolder) {
  Sandbox box;
  const std::string outside = box.Path("outside");
  ZipBuilder hostile;
  hostile.Stored("mimetype", "application/vnd.oasis.opendocument.graphics")
      .Deflated("content.xml", "<office:document-content/>");
  for (const auto& name : HostileNames(outside)) hostile.Deflated(name, "hostile " + name);
  const std::vector<std::string> files{box.Path("hostile.odg"), box.Path("plain.odg")};
  hostile.WriteTo(files[0]);
  WriteFileBytes(files[1], SmallDrawing(2));
  const std::string dest = box.Folder("dest");
  RecordingView view(files);
  view.destination = dest;

  RepairAndSave(view);

  // The hostile members are skipped, so that file comes back only in part.
  EXPECT_TRUE(std::any_of(view.logLines.begin(), view.logLines.end(), [&](const std::string& line) {
    return line.rfind("amber: " + files[0] + "  Repaired in part.... lost: ", 0) == 0;
  }));
  EXPECT_TRUE(Logged(view, "green: " + files[1] + "  Repaired...."));
  for (const auto& file : files) EXPECT_TRUE(Logged(view, "green: " + file + " saving of file done....")) << file;
  // Only the inputs, the saved archives and the work area's file folders hold anything.
  const std::string workArea = tessary::WorkAreaRoot().substr(box.root().size() + 1);
  const std::vector<std::string> folders{workArea + "/" + tessary::FileFolderName(files, 0) + "/",
                                         workArea + "/" + tessary::FileFolderName(files, 1) + "/"};
  const std::vector<std::string> allowed{"hostile.odg", "plain.odg", "dest", "dest/ODGFIX_hostile.odg",
                                         "dest/ODGFIX_plain.odg", "tmp", workArea.substr(0, workArea.rfind('/')),
                                         workArea, folders[0].substr(0, folders[0].size() - 1),
                                         folders[1].substr(0, folders[1].size() - 1)};
  for (const auto& [path, content] : Snapshot(box.root())) {
    const bool inFileFolder = path.rfind(folders[0], 0) == 0 || path.rfind(folders[1], 0) == 0;
    EXPECT_TRUE(inFileFolder || std::count(allowed.begin(), allowed.end(), path)) << path;
  }
  const auto saved = MemberNames(dest + "/ODGFIX_hostile.odg");
  EXPECT_TRUE(std::count(saved.begin(), saved.end(), "content.xml"));
  for (const auto& name : saved) EXPECT_FALSE(LeadsOut(name)) << name;
}

}  // namespace
}  // namespace faults
