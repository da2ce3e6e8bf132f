#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "salvage/zip/central_directory.h"
#include "salvage/zip/entry_record.h"
#include "platform/file_reader.h"
#include "salvage/salvage_view.h"

namespace tessary {

// Walks a damaged archive for local file headers and hands each member found
// to `onEntry` in file order. Then, as a second witness, surviving
// central-directory records name members whose local header the walk could
// not read; such a member is handed on only when its data passes the
// recorded CRC-32.
class HeaderScanner {
 public:
  using OnEntry = std::function<void(const EntryRecord&)>;
  HeaderScanner(FileReader& reader, const std::atomic<int>& runningFlag);

  void Scan(const OnEntry& onEntry);

  // Where each archive after the first begins (its first local header),
  // when an end-of-central-directory record is followed by more members.
  const std::vector<std::uint64_t>& laterArchives() const { return archiveStarts_; }

 private:
  struct Walked {
    std::uint64_t headerOffset;
    std::string path;
    std::uint32_t archive;
    std::uint32_t crc32;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
  };

  // Reads the header at `offset`; returns where the next search starts.
  std::uint64_t ReadHeader(std::uint64_t offset, const OnEntry& onEntry);
  bool SignatureAt(std::uint64_t offset, std::string_view signature);
  void NoteDirectoryRecords(std::uint64_t from, std::uint64_t to);
  bool EndOfDirectoryBetween(std::uint64_t from, std::uint64_t to);
  std::uint32_t ArchiveAt(std::uint64_t offset) const;
  void WitnessDirectory(const OnEntry& onEntry);
  std::optional<EntryRecord> CheckedDirectoryMember(const DirectoryRecord& entry, std::uint64_t headerOffset);
  bool DataMatches(const DirectoryRecord& entry, std::uint64_t dataOffset);
  // Fills in the sizes of a streamed member; false when none can be found.
  bool ResolveStreamedSizes(EntryRecord& record);
  bool TakeSignedDescriptorBeforeHeader(EntryRecord& record, std::uint64_t& nextHeader);
  bool TakeDescriptorAt(EntryRecord& record, std::uint64_t at);
  bool TakeUnsignedDescriptorBefore(EntryRecord& record, std::uint64_t end);
  bool TakeDeflateStream(EntryRecord& record, std::uint64_t limit);
  std::uint32_t StoredCrc(std::uint64_t offset, std::uint64_t size);
  bool running() const { return runningFlag_.load() != 0; }

  FileReader& reader_;
  const std::atomic<int>& runningFlag_;
  std::vector<Walked> walked_;
  std::vector<std::uint64_t> archiveStarts_;
  std::vector<std::uint64_t> directoryRecords_;  // where directory-record signatures lie, in file order
  std::uint64_t previousEnd_ = 0;
};

// Scans the file at `path` into the view's scan list, logging the scan's
// three lines. False (after showing the system's error text) when the file
// cannot be opened; true otherwise, also when stopped part-way.
bool ScanLocalHeaders(SalvageView& view, const std::string& path, const std::atomic<int>& runningFlag);

// "Monday, March 05, 2012 03:04:06 PM " from a DOS date and time.
std::string FormatDosDateTime(std::uint16_t dosDate, std::uint16_t dosTime);

}  // namespace tessary
