// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/work_area_sink.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "salvage/zip/member_path.h"
#include "platform/posix_io.h"
#include "platform/replacing_file.h"

namespace tessary {
namespace {

// Stores members as files: Open turns a member path into a file path below the folder, and the
// writer's bytes go to a ReplacingFile that takes that path's place at Commit.
class FileWriter : public MemberWriter {
 public:
  explicit FileWriter(const std::string& path) : file_(path) {}
  bool ok() const { return file_.ok(); }
  bool Write(const void* data, std::size_t size) override { return WriteAll(file_.fd(), data, size); }
  bool Commit() override { return file_.Commit() == 0; }

 private:
  ReplacingFile file_;
};

}  // namespace

std::unique_ptr<MemberWriter> OpenFileWriter(const std::string& path) {
  auto writer = std::make_unique<FileWriter>(path);
  if (!writer->ok()) return nullptr;
  return writer;
}

std::unique_ptr<MemberWriter> WorkAreaSink::Open(const std::string& memberPath) {
  auto output = MakeMemberFolders(view_, fileFolder_, memberPath, folderFailureShown_);
  if (!output) return nullptr;
  return OpenFileWriter(*output);
}

std::optional<std::uint64_t> WorkAreaSink::MemberSize(const std::string& memberPath) {
  auto relative = MemberRelativePath(memberPath);
  if (!relative) return std::nullopt;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; links among
  // the folders above it are still followed.
  UniqueFd fd(::open((fileFolder_ + "/" + *relative).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  // Asking the open descriptor ties type and size to one file. A directory opens read-only too, so
  // S_ISREG rejects it; an empty file gives 0, not nullopt.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace tessary
