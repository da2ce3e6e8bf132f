// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "salvage/odf/document_kind.h"

namespace tessary {

// A local file header found in an image.
struct SurveyedLocal {
  std::uint64_t offset = 0;
  std::string name;  // raw bytes
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t extraLength = 0;
  std::string mediaType;  // a stored "mimetype" member's data, when it reads as a media type

  std::uint64_t dataOffset() const { return offset + 30 + name.size() + extraLength; }
};

// Whether the member is a mimetype naming an OpenDocument media type, as
// the first member of every OpenDocument package is.
inline bool NamesOpenDocument(const SurveyedLocal& local) {
  return local.mediaType.rfind(kOpenDocumentMediaPrefix, 0) == 0;
}

// A central-directory record found in an image.
struct SurveyedDirectoryRecord {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;  // of the whole record, name, extra and comment included
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t localOffset = 0;  // relative to the start of its archive
};

// A signed data descriptor found in an image: it ends a streamed member's data.
struct SurveyedDescriptor {
  std::uint64_t offset = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
};

// An end-of-central-directory record found in an image.
struct SurveyedEnd {
  std::uint64_t offset = 0;
  std::uint16_t entries = 0;
  std::uint32_t directorySize = 0;
  std::uint32_t directoryOffset = 0;  // relative to the start of its archive
  std::uint16_t commentLength = 0;
};

// Every ZIP record one pass over an image found, in image order.
struct ImageSurvey {
  std::uint64_t length = 0;
  std::vector<SurveyedLocal> locals;
  std::vector<SurveyedDirectoryRecord> directory;
  std::vector<SurveyedEnd> ends;
  std::vector<SurveyedDescriptor> descriptors;
  // The cluster size the image's file system declares in its boot sector or
  // superblock, 0 when none is recognised.
  std::uint32_t clusterSize = 0;
  bool recordsCapped = false;  // more records than are kept; the rest were skipped
  std::uint64_t unreadableBytes = 0;  // bad sectors, searched as zeros
  bool stopped = false;
};

// Reads the image once, front to back, and notes every record. `progress`
// is called now and then with the bytes read so far and how many documents
// have been seen to start (mimetype members naming an OpenDocument type). Memory stays bounded
// whatever the image's size: records are capped.
ImageSurvey SurveyImage(int fd, std::uint64_t length, const std::atomic<int>& runningFlag,
                        const std::function<void(std::uint64_t, std::size_t)>& progress = {});

}  // namespace tessary
