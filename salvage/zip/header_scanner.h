// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_reader.h"
#include "platform/posix_io.h"
#include "salvage/salvage_view.h"
#include "salvage/zip/central_directory.h"
#include "salvage/zip/entry_record.h"

namespace tessary {

// Walks a damaged archive for local file headers and returns every member
// found, in file order. A size a header claims is believed only where what
// follows confirms it; otherwise the member's data is measured (the end of
// its Deflate stream, a descriptor that fits, the next record) and the walk
// goes on from where the data really ends. Then, as a second witness,
// surviving central-directory records are reconciled with what the walk
// found: their CRC-32, names and folder marks join the member they describe,
// a member only the directory knows is taken when its data passes the
// recorded CRC-32, and one whose data is not found at all is still listed.
class HeaderScanner {
 public:
  HeaderScanner(FileReader& reader, const std::atomic<int>& runningFlag);

  std::vector<EntryRecord> Scan();

  // Where each archive after the first begins (its first local header),
  // when an end-of-central-directory record is followed by more members.
  const std::vector<std::uint64_t>& laterArchives() const { return archiveStarts_; }

  // Where the local headers of folders lie, which are no members but end
  // the data before them.
  const std::vector<std::uint64_t>& folderHeaders() const { return folderHeaders_; }

 private:
  struct Walked {
    EntryRecord record;
    bool folder = false;
  };

  // Reads the header at `offset`; returns where the next search starts.
  std::uint64_t ReadHeader(std::uint64_t offset);
  bool SignatureAt(std::uint64_t offset, std::string_view signature);
  bool RecordOrEndAt(std::uint64_t offset);
  void NoteDirectoryRecords(std::uint64_t from, std::uint64_t to);
  bool EndOfDirectoryBetween(std::uint64_t from, std::uint64_t to);
  std::uint32_t ArchiveAt(std::uint64_t offset) const;

  void WitnessDirectory();
  void Reconcile(Walked& walked, const DirectoryRecord& entry);
  std::vector<std::uint64_t> HeaderCandidates(const DirectoryRecord& entry, std::uint32_t archive,
                                              const std::vector<std::int64_t>& shifts) const;
  std::optional<EntryRecord> CheckedDirectoryMember(const DirectoryRecord& entry, std::uint64_t headerOffset);
  bool DataMatches(const DirectoryRecord& entry, std::uint64_t dataOffset);
  void MarkFoldersByTheirMembers();

  // Fills in sizes the header does not prove; false when none can be found.
  bool ResolveSizes(EntryRecord& record);
  bool ResolveStreamedSizes(EntryRecord& record);
  bool MeasureStoredData(EntryRecord& record);
  bool TakeSignedDescriptorBeforeHeader(EntryRecord& record, std::uint64_t& nextHeader);
  bool TakeDescriptorAt(EntryRecord& record, std::uint64_t at);
  bool TakeUnsignedDescriptorBefore(EntryRecord& record, std::uint64_t end);
  bool TakeDeflateStream(EntryRecord& record, std::uint64_t limit);
  std::uint32_t StoredCrc(std::uint64_t offset, std::uint64_t size);
  bool running() const { return runningFlag_.load() != 0; }

  FileReader& reader_;
  const std::atomic<int>& runningFlag_;
  std::vector<Walked> walked_;
  std::vector<EntryRecord> directoryOnly_;
  std::set<std::uint64_t> insideData_;  // directory records within data the walk passed over
  std::vector<std::uint64_t> archiveStarts_;
  std::vector<std::uint64_t> folderHeaders_;
  std::vector<std::uint64_t> directoryRecords_;  // where directory-record signatures lie, in file order
  std::uint64_t previousEnd_ = 0;
};

}  // namespace tessary
