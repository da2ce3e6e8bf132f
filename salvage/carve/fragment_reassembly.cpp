// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/carve/fragment_reassembly.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/posix_io.h"
#include "salvage/transfer/crc_splice.h"

namespace tessary {
namespace {

// Where no later record places a continuation, the boundaries this far
// after the break are tried, and a few before it: a file system fills the
// free clusters after a file's first ones first.
// The boundaries are bounded in number too, so that small clusters cost
// no more than large ones.
constexpr std::uint64_t kBytesAhead = 16u << 20;
constexpr std::uint64_t kBytesBehind = 1u << 20;
constexpr std::uint64_t kMostAhead = 4096;
constexpr std::uint64_t kMostBehind = 256;
// Breaks tried before the place where decoding failed: foreign bytes may
// decode a while before they fail.
constexpr std::uint64_t kBreaksTried = 4;
constexpr std::uint32_t kLargestChecked = 64u << 20;
// A continuation away from the window is read in steps this long, so that
// foreign bytes that fail at once cost one read.
constexpr std::uint64_t kReadStep = 64u << 10;
// Where later records place a continuation: a real document has a few
// fragments, so a few places; a directory of junk must not make thousands.
constexpr std::size_t kMostPlaces = 64;

// Reads into `bytes`, whose storage is kept from call to call: the window
// of boundaries is read afresh for every break tried.
void ReadImageInto(std::vector<unsigned char>& bytes, int fd, std::uint64_t offset, std::uint64_t length,
                   std::uint64_t imageLength) {
  bytes.resize(offset >= imageLength ? 0 : static_cast<std::size_t>(std::min(length, imageLength - offset)));
  bytes.resize(static_cast<std::size_t>(std::max(0LL, ReadAt(fd, bytes.data(), bytes.size(), offset))));
}

std::vector<unsigned char> ReadImage(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t imageLength) {
  std::vector<unsigned char> bytes;
  ReadImageInto(bytes, fd, offset, length, imageLength);
  return bytes;
}

// A member's data fed piece by piece: a raw Deflate stream or stored bytes,
// with the CRC-32 of what it gives so far. Copies carry the decoder's state,
// so that one prefix serves every continuation tried after it.
class MemberReading {
 public:
  explicit MemberReading(bool deflated) : deflated_(deflated) {
    if (deflated_) {
      stream_ = std::make_unique<z_stream>();
      ready_ = inflateInit2(stream_.get(), -MAX_WBITS) == Z_OK;
    }
  }
  MemberReading(const MemberReading& other) : deflated_(other.deflated_), crc_(other.crc_), failed_(other.failed_), ended_(other.ended_) {
    if (deflated_) {
      stream_ = std::make_unique<z_stream>();
      ready_ = other.ready_ && inflateCopy(stream_.get(), other.stream_.get()) == Z_OK;
    }
  }
  MemberReading& operator=(const MemberReading&) = delete;
  ~MemberReading() {
    if (deflated_ && ready_) inflateEnd(stream_.get());
  }

  // Feeds bytes; returns how many were taken before the stream ended or failed.
  std::size_t Feed(const unsigned char* data, std::size_t size) {
    if (!deflated_) {
      crc_ = crc32(crc_, data, static_cast<uInt>(size));
      return size;
    }
    if (!ready_ || failed_ || ended_) return 0;
    unsigned char out[1 << 15];
    stream_->next_in = const_cast<Bytef*>(data);
    stream_->avail_in = static_cast<uInt>(size);
    while (stream_->avail_in > 0 && !failed_ && !ended_) {
      stream_->next_out = out;
      stream_->avail_out = sizeof out;
      const int status = inflate(stream_.get(), Z_NO_FLUSH);
      crc_ = crc32(crc_, out, static_cast<uInt>(sizeof out - stream_->avail_out));
      ended_ = status == Z_STREAM_END;
      failed_ = status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && stream_->avail_in == 0);
    }
    return size - stream_->avail_in;
  }

  bool failed() const { return failed_; }
  bool ended() const { return ended_; }
  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }
  bool Proves(std::uint32_t crc) const { return !failed_ && (!deflated_ || ended_) && this->crc() == crc; }

 private:
  bool deflated_;
  std::unique_ptr<z_stream> stream_;
  bool ready_ = true;
  uLong crc_ = crc32(0, nullptr, 0);
  bool failed_ = false;
  bool ended_ = false;
};

class Reassembler {
 public:
  Reassembler(CarvedDocument& document, int fd, std::uint64_t imageLength, std::uint32_t clusterSize,
              const std::atomic<int>& runningFlag)
      : document_(document), fd_(fd), imageLength_(imageLength), cluster_(clusterSize ? clusterSize : 512),
        phase_(document.start % cluster_), running_(runningFlag) {}

  std::vector<std::size_t> Run() {
    std::vector<std::size_t> reassembled;
    for (std::size_t i = 0; i < document_.members.size() && running_.load() != 0; ++i)
      if (NeedsContinuation(i) && FindContinuation(i)) reassembled.push_back(i);
    return reassembled;
  }

 private:
  const PlacedMember& member(std::size_t i) const { return document_.members[i]; }
  std::uint64_t DataImageStart(std::size_t i) const { return *member(i).imageOffset + member(i).headerLength; }
  std::uint64_t DataFileStart(std::size_t i) const { return member(i).fileOffset + member(i).headerLength; }
  bool Deflated(std::size_t i) const { return member(i).method == 8; }

  // The stretch of the document the member's record and data fill, up to the next member.
  std::uint64_t RegionEnd(std::size_t i) const {
    if (i + 1 < document_.members.size()) return document_.members[i + 1].fileOffset;
    return std::max(DataFileStart(i) + member(i).compressedSize, DataFileStart(i));
  }

  // Where the record after the member lies right where the member's
  // stretch of the document ends, the member lies in one piece: damage
  // inside it is damage, not a fragment, and nothing elsewhere continues it.
  bool FollowedInPlace(std::size_t i) const {
    const PlacedMember& m = member(i);
    if (i + 1 < document_.members.size()) {
      const PlacedMember& next = member(i + 1);
      return next.imageOffset && *next.imageOffset - *m.imageOffset == next.fileOffset - m.fileOffset;
    }
    const DocumentPiece& directory = document_.pieces.back();
    return directory.fileOffset > m.fileOffset && directory.imageOffset - *m.imageOffset == directory.fileOffset - m.fileOffset;
  }

  bool NeedsContinuation(std::size_t i) const {
    const PlacedMember& m = member(i);
    if (!m.imageOffset || m.compressedSize == 0 || m.compressedSize > kLargestChecked) return false;
    if ((m.method != 0 && m.method != 8) || FollowedInPlace(i)) return false;
    MemberReading reading(Deflated(i));
    const auto data = ReadImage(fd_, DataImageStart(i), m.compressedSize, imageLength_);
    reading.Feed(data.data(), data.size());
    return !reading.Proves(m.crc32);
  }

  bool FindContinuation(std::size_t i) {
    const PlacedMember& m = member(i);
    const std::uint64_t dataStart = DataImageStart(i);
    const auto data = ReadImage(fd_, dataStart, m.compressedSize, imageLength_);
    MemberReading probe(Deflated(i));
    const std::uint64_t failedAt = dataStart + probe.Feed(data.data(), data.size());
    if (!Deflated(i) && StoredAcrossAnyBreak(i, data)) return true;
    std::uint64_t brk = LastBoundaryAtOrBefore(failedAt);
    for (std::uint64_t tried = 0; brk > dataStart && tried < kBreaksTried; ++tried, brk = brk > cluster_ ? brk - cluster_ : 0) {
      MemberReading prefix(Deflated(i));
      prefix.Feed(data.data(), static_cast<std::size_t>(brk - dataStart));
      if (prefix.failed()) continue;
      if (auto at = Continuation(i, brk, prefix); at && TakeContinuation(i, brk, *at)) return true;
    }
    return false;
  }

  // The member's stretch may not lie as one piece at its header (two
  // records that overlap, data longer than the stretch): the pieces must
  // give the member, not only the bytes tried.
  bool TakeContinuation(std::size_t i, std::uint64_t brk, std::uint64_t at) {
    const std::uint64_t breakInFile = DataFileStart(i) + (brk - DataImageStart(i));
    auto remapped = Remapped(document_.pieces, breakInFile, RegionEnd(i), at);
    if (!GivesMember(remapped, i)) return false;
    document_.pieces = std::move(remapped);
    return true;
  }

  // Stored bytes never fail to decode, so where they break shows only at
  // their end: every boundary in them is tried, with the rest where a later
  // record places it, each by a CRC-32 spliced from those of the two
  // stretches' beginnings rather than by reading the bytes again.
  bool StoredAcrossAnyBreak(std::size_t i, const std::vector<unsigned char>& data) {
    const std::uint64_t size = member(i).compressedSize;
    if (data.size() != size) return false;
    const CrcSplice head(data);
    const std::uint64_t dataStart = DataImageStart(i);
    for (std::uint64_t base : PlacesOf(i, DataFileStart(i))) {
      if (base == dataStart) continue;
      const auto rest = ReadImage(fd_, base, size, imageLength_);
      if (rest.size() != size) continue;
      const CrcSplice tail(rest);
      for (std::uint64_t brk = LastBoundaryAtOrBefore(dataStart) + cluster_; brk < dataStart + size; brk += cluster_) {
        if (running_.load() == 0) return false;
        const std::size_t k = static_cast<std::size_t>(brk - dataStart);
        if (!OnGrid(base + k)) continue;
        if (CrcSplice::Join(head.Of(0, k), tail.Of(k, size), size - k) == member(i).crc32 && TakeContinuation(i, brk, base + k))
          return true;
      }
    }
    return false;
  }

  bool GivesMember(const std::vector<DocumentPiece>& pieces, std::size_t i) const {
    const auto data = DocumentBytes(pieces, DataFileStart(i), member(i).compressedSize, fd_, imageLength_);
    MemberReading reading(Deflated(i));
    reading.Feed(data.data(), data.size());
    return data.size() == member(i).compressedSize && reading.Proves(member(i).crc32);
  }

  std::uint64_t LastBoundaryAtOrBefore(std::uint64_t offset) const {
    if (offset < phase_) return 0;
    return offset - (offset - phase_) % cluster_;
  }

  bool OnGrid(std::uint64_t offset) const { return offset >= phase_ && (offset - phase_) % cluster_ == 0; }

  std::optional<std::uint64_t> Continuation(std::size_t i, std::uint64_t brk, const MemberReading& prefix) {
    const std::uint64_t breakInFile = DataFileStart(i) + (brk - DataImageStart(i));
    const std::uint64_t rest = DataFileStart(i) + member(i).compressedSize - breakInFile;
    for (std::uint64_t candidate : Anchored(i, brk, breakInFile)) {
      if (Completes(candidate, rest, prefix, member(i).crc32)) return candidate;
    }
    ReadWindowAround(brk, rest);
    for (std::uint64_t candidate : NearBoundaries(brk)) {
      if (running_.load() == 0) return std::nullopt;
      if (Completes(candidate, rest, prefix, member(i).crc32)) return candidate;
    }
    return std::nullopt;
  }

  // Where later members' headers and the directory put the bytes after the
  // break, if the rest of the file lies in one piece.
  std::vector<std::uint64_t> Anchored(std::size_t i, std::uint64_t brk, std::uint64_t breakInFile) const {
    std::vector<std::uint64_t> candidates = PlacesOf(i, breakInFile);
    std::erase_if(candidates, [&](std::uint64_t c) { return c == brk || !OnGrid(c) || c >= imageLength_; });
    return candidates;
  }

  // Where later members' headers and the directory put the document's
  // byte `fileOffset`, each if the document lay in one piece from there on.
  std::vector<std::uint64_t> PlacesOf(std::size_t i, std::uint64_t breakInFile) const {
    std::vector<std::uint64_t> candidates;
    for (std::size_t j = i + 1; j < document_.members.size(); ++j) {
      const PlacedMember& later = member(j);
      if (!later.imageOffset || later.fileOffset < breakInFile) continue;
      const std::uint64_t distance = later.fileOffset - breakInFile;
      if (*later.imageOffset >= distance) candidates.push_back(*later.imageOffset - distance);
    }
    const DocumentPiece& tail = document_.pieces.back();
    if (tail.fileOffset >= breakInFile && tail.imageOffset >= tail.fileOffset - breakInFile)
      candidates.push_back(tail.imageOffset - (tail.fileOffset - breakInFile));
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.size() > kMostPlaces) candidates.resize(kMostPlaces);
    return candidates;
  }

  // The boundaries after the break, then a few before it.
  std::vector<std::uint64_t> NearBoundaries(std::uint64_t brk) const {
    std::vector<std::uint64_t> candidates;
    for (std::uint64_t k = 1; k <= kMostAhead && k * cluster_ <= kBytesAhead; ++k) candidates.push_back(brk + k * cluster_);
    for (std::uint64_t k = 1; k <= kMostBehind && k * cluster_ <= std::min(kBytesBehind, brk); ++k)
      candidates.push_back(brk - k * cluster_);
    std::erase_if(candidates, [&](std::uint64_t c) { return c >= imageLength_; });
    return candidates;
  }

  // The boundaries near a break are read once, not once per boundary, and
  // not again for the next break tried when the window holds them.
  void ReadWindowAround(std::uint64_t brk, std::uint64_t rest) {
    const std::uint64_t from = brk - std::min(kBytesBehind, brk);
    const std::uint64_t to = std::min(imageLength_, brk + kBytesAhead + rest);
    if (from >= windowStart_ && to <= windowStart_ + window_.size()) return;
    // Room for the breaks tried before this one too.
    windowStart_ = from - std::min<std::uint64_t>(from, kBreaksTried * cluster_);
    ReadImageInto(window_, fd_, windowStart_, to - windowStart_, imageLength_);
  }

  // Whether the prefix read on with `rest` bytes from `at` gives the member.
  bool Completes(std::uint64_t at, std::uint64_t rest, const MemberReading& prefix, std::uint32_t crc) {
    MemberReading reading(prefix);
    if (at >= windowStart_ && at + rest <= windowStart_ + window_.size()) {
      reading.Feed(window_.data() + (at - windowStart_), static_cast<std::size_t>(rest));
      return reading.Proves(crc);
    }
    for (std::uint64_t done = 0; done < rest;) {
      const std::uint64_t step = std::min<std::uint64_t>(rest - done, kReadStep);
      ReadImageInto(step_, fd_, at + done, step, imageLength_);
      if (step_.size() != step) return false;
      reading.Feed(step_.data(), step_.size());
      if (reading.failed() || reading.ended()) break;
      done += step;
    }
    return reading.Proves(crc);
  }

  CarvedDocument& document_;
  int fd_;
  std::uint64_t imageLength_;
  std::uint64_t cluster_;
  std::uint64_t phase_;
  const std::atomic<int>& running_;
  std::uint64_t windowStart_ = 0;
  std::vector<unsigned char> window_;
  std::vector<unsigned char> step_;  // a continuation read away from the window
};

}  // namespace

std::size_t ProvenMembers(const CarvedDocument& document, const std::vector<DocumentPiece>& pieces, int fd,
                          std::uint64_t imageLength) {
  constexpr std::uint64_t kLocalHeader = 30;
  std::size_t proven = 0;
  for (const PlacedMember& member : document.members) {
    if ((member.method != 0 && member.method != 8) || member.compressedSize > kLargestChecked) continue;
    const auto header = DocumentBytes(pieces, member.fileOffset, kLocalHeader, fd, imageLength);
    if (header.size() != kLocalHeader || std::memcmp(header.data(), "PK\3\4", 4) != 0) continue;
    const std::uint64_t dataAt = member.fileOffset + kLocalHeader + (header[26] | header[27] << 8) + (header[28] | header[29] << 8);
    const auto data = DocumentBytes(pieces, dataAt, member.compressedSize, fd, imageLength);
    MemberReading reading(member.method == 8);
    reading.Feed(data.data(), data.size());
    proven += data.size() == member.compressedSize && reading.Proves(member.crc32);
  }
  return proven;
}

std::uint32_t InferredClusterSize(const std::vector<CarvedDocument>& documents) {
  constexpr std::uint32_t kSmallest = 512, kLargest = 64u << 10;
  for (std::uint32_t size = kLargest; size > kSmallest; size /= 2) {
    const auto aligned = std::count_if(documents.begin(), documents.end(),
                                       [&](const CarvedDocument& d) { return d.start % size == 0; });
    if (!documents.empty() && 4 * static_cast<std::size_t>(aligned) >= 3 * documents.size()) return size;
  }
  return kSmallest;
}

std::vector<std::size_t> ReassembleFragments(CarvedDocument& document, int fd, std::uint64_t imageLength, std::uint32_t clusterSize,
                        const std::atomic<int>& runningFlag) {
  return Reassembler(document, fd, imageLength, clusterSize, runningFlag).Run();
}

}  // namespace tessary
