// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/replacing_file.h"

namespace tessary {

// The record kept per entry, as its fields go into the headers.
struct ZipEntryInfo {
  std::uint16_t versionMadeBy = 0x0B17;
  std::uint16_t versionNeeded = 20;
  std::uint16_t centralFlags = 0x0008;
  std::uint16_t method = 8;
  std::uint32_t dosTime = 0;  // time in the low half, date in the high half
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t commentLength = 0;
  std::uint16_t diskNumberStart = 0;
  std::uint16_t internalAttributes = 0;
  std::uint16_t localFlags = 0x0008;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;
  std::string name;  // the bytes written, "/" separators
  std::vector<unsigned char> localExtra;
  std::vector<unsigned char> centralExtra;
};

// Grows without zeroing the new bytes: the encoder writes every byte before
// it is read, and zeroing them first would cost as much as copying the member.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using EncodedBytes = std::vector<unsigned char, UninitialisedAllocator<unsigned char>>;

// One member read and encoded, ready to be appended.
struct PreparedMember {
  int error = 0;  // errno value; EINVAL for a name that cannot be written
  ZipEntryInfo entry;
  EncodedBytes data;
};

// Reads and encodes the file at `sourcePath` as the entry `entryName` (its
// bytes as they are, "/" or "\" separators; bit 11 marks a non-ASCII UTF-8
// name). Touches no shared state, so members can be
// prepared on several threads at once.
PreparedMember PrepareMember(const std::string& entryName, const std::string& sourcePath);

// The archive bytes for members held in memory (names as for AddFile, in
// map order), encoded as Rebuild encodes files, with zero times; for fuzzing.
std::string ArchiveInMemory(const std::map<std::string, std::string>& members);

// One archive being written. The output goes to a temporary file beside the
// target and takes the target's place only when Close succeeds.
class ZipArchive {
 public:
  explicit ZipArchive(const std::string& outputPath);

  bool ok() const { return file_.ok() && error_ == 0; }
  int error() const { return file_.ok() ? error_ : file_.error(); }

  // Adds one file under `entryName` (its bytes as they are, "/" or "\"
  // separators; bit 11 marks a non-ASCII UTF-8 name). Returns 0, or an errno
  // value; EINVAL for a name that cannot be written.
  int AddFile(const std::string& entryName, const std::string& sourcePath);
  // Writes a prepared member at the running offset; returns as AddFile.
  int Append(const PreparedMember& member);

  // Writes the central directory and the end record, and renames the file
  // into place; returns 0 or an errno value.
  int Close();

  const std::vector<ZipEntryInfo>& entries() const { return entries_; }

 private:
  bool Write(const void* data, std::size_t size);

  ReplacingFile file_;
  std::uint64_t offset_ = 0;
  std::vector<ZipEntryInfo> entries_;
  int error_ = 0;
};

struct RebuildResult {
  int error = 0;             // 0, or the errno value of the first failure
  std::string failedMember;  // the member that could not be added, if any
  int entries = 0;
};

class ZipWriter {
 public:
  // Writes a new archive at `outputPath` from every file below
  // `sourceFolder`: mimetype first and stored, the rest by name, then the
  // files below `standInFolder` (if given) that the source has not. Any
  // failure leaves the output path untouched. Members are encoded on
  // `threads` threads (0: one per core); the archive is the same for any number.
  static RebuildResult Rebuild(const std::string& sourceFolder, const std::string& outputPath,
                               const std::string& standInFolder = "", unsigned threads = 0);

  // The entry names `Rebuild` would write, in order ("/" separators).
  static std::vector<std::string> MemberNames(const std::string& sourceFolder);
};

}  // namespace tessary
