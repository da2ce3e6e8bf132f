// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/deflate/scratch_inflater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace tessary {
namespace {
// Decodes raw Deflate data from a file range in bounded chunks and hands the output to a sink as
// it appears. Open sets the start position, then Decode has Start allocate the buffers and zlib
// state and repeats Step until the output bound, the stream's end or a failure. EndStream then
// frees the buffers and zlib state, while the descriptor stays held until Close.
constexpr std::size_t kReadChunk = 16384;
constexpr std::size_t kOutChunk = 65536;
}  // namespace

int ScratchInflater::Open(int fd, std::uint64_t start) {
  Close();
  // Duplicated so that Close releases only this copy and the caller's descriptor stays open.
  file_.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!file_.valid()) return status_ = kCannotOpen;
  dataStart_ = start;
  produced_ = 0;
  streamEnded_ = false;
  return status_ = kOk;
}

int ScratchInflater::Start(std::uint64_t inputBound, std::uint64_t outputBound) {
  try {
    readBuffer_.resize(kReadChunk);
    outBuffer_.resize(kOutChunk);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  stream_ = z_stream{};
  // Negative window bits select raw Deflate: no zlib header is expected and no checksum is
  // verified.
  if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return kNoMemory;
  streamReady_ = true;
  inputLeft_ = inputBound;
  outputLeft_ = outputBound;
  readPos_ = dataStart_;
  return kOk;
}

int ScratchInflater::Decode(std::uint64_t inputBound, std::uint64_t outputBound, const Sink& sink) {
  if (!file_.valid()) return status_ = kInvalidHandle;
  if (!streamReady_) {
    if (int started = Start(inputBound, outputBound); started != kOk) {
      EndStream();
      return status_ = started;
    }
  }
  int status = kOk;
  while (status == kOk && outputLeft_ > 0 && !streamEnded_) status = Step(sink);
  // A stream that ends cleanly but short of the output bound also counts as ended early;
  // streamEnded() tells the two apart.
  if (status == kOk && outputLeft_ > 0) status = kEndedEarly;
  EndStream();
  return status_ = status;
}

int ScratchInflater::Step(const Sink& sink) {
  if (stream_.avail_in == 0 && inputLeft_ > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, inputLeft_));
    long long got = ReadAt(file_.get(), readBuffer_.data(), want, readPos_);
    if (got <= 0) return kReadFailed;
    inputLeft_ -= static_cast<std::uint64_t>(got);
    readPos_ += static_cast<std::uint64_t>(got);
    stream_.next_in = readBuffer_.data();
    stream_.avail_in = static_cast<uInt>(got);
  }
  std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(kOutChunk, outputLeft_));
  stream_.next_out = outBuffer_.data();
  stream_.avail_out = static_cast<uInt>(window);
  int result = inflate(&stream_, Z_NO_FLUSH);
  std::size_t made = window - stream_.avail_out;
  outputLeft_ -= made;
  produced_ += made;
  // Output goes to the sink before the result is examined, so bytes decoded ahead of an error are
  // still delivered.
  if (made > 0 && !sink(outBuffer_.data(), made)) return kWriteFailed;
  if (result == Z_STREAM_END) {
    streamEnded_ = true;
    return kOk;
  }
  // Z_BUF_ERROR only means no progress was possible; it is final here once both the buffer and the
  // input allowance are used up.
  if (result == Z_BUF_ERROR && stream_.avail_in == 0 && inputLeft_ == 0) return kEndedEarly;
  if (result != Z_OK && result != Z_BUF_ERROR) return kDecoderError;
  return kOk;
}

void ScratchInflater::EndStream() {
  if (streamReady_) inflateEnd(&stream_);
  streamReady_ = false;
  readBuffer_.clear();
  readBuffer_.shrink_to_fit();
  outBuffer_.clear();
  outBuffer_.shrink_to_fit();
}

int ScratchInflater::Close() {
  EndStream();
  file_.reset();
  status_ = kInvalidHandle;
  return kOk;
}

}  // namespace tessary
