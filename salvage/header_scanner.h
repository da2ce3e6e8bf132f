#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "salvage/entry_record.h"
#include "salvage/file_reader.h"
#include "salvage/salvage_view.h"

namespace tessary {

// Walks a damaged archive for local file headers, never trusting its central
// directory, and hands each member found to `onEntry` in file order.
class HeaderScanner {
 public:
  HeaderScanner(FileReader& reader, const std::atomic<int>& runningFlag);

  void Scan(const std::function<void(const EntryRecord&)>& onEntry);

 private:
  // Reads the header at `offset`; returns where the next search starts.
  std::uint64_t ReadHeader(std::uint64_t offset, const std::function<void(const EntryRecord&)>& onEntry);
  // Fills in the sizes of a streamed member; false when none can be found.
  bool ResolveStreamedSizes(EntryRecord& record);
  bool TakeSignedDescriptor(EntryRecord& record, std::uint64_t limit);
  bool TakeUnsignedDescriptorBefore(EntryRecord& record, std::uint64_t end);
  bool TakeDeflateStream(EntryRecord& record, std::uint64_t limit);
  std::uint32_t StoredCrc(std::uint64_t offset, std::uint64_t size);
  bool running() const { return runningFlag_.load() != 0; }

  FileReader& reader_;
  const std::atomic<int>& runningFlag_;
};

// Scans the file at `path` into the view's scan list, logging the scan's
// three lines. False (after showing the system's error text) when the file
// cannot be opened; true otherwise, also when stopped part-way.
bool ScanLocalHeaders(SalvageView& view, const std::string& path, const std::atomic<int>& runningFlag);

// "Monday, March 05, 2012 03:04:06 PM " from a DOS date and time.
std::string FormatDosDateTime(std::uint16_t dosDate, std::uint16_t dosTime);

}  // namespace tessary
