// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix_io.h"

namespace tessary {

// Raw-Deflate decoding of a member's compressed bytes, read from a file
// (the damaged file itself), straight from where they lie.
class ScratchInflater {
 public:
  enum Status : int {
    kOk,
    kCannotOpen,
    kNoMemory,
    kEndedEarly,  // the stream or its input ended before the output bound
    kReadFailed,
    kInvalidHandle,
    kDecoderError,
    kWriteFailed,  // the sink refused the decoded bytes
  };
  // Receives decoded bytes as they come; false stops decoding.
  using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;

  ScratchInflater() = default;
  ScratchInflater(const ScratchInflater&) = delete;
  ScratchInflater& operator=(const ScratchInflater&) = delete;
  ~ScratchInflater() { Close(); }

  // Decodes from `start` in the open file `fd` (which stays the caller's).
  int Open(int fd, std::uint64_t start);
  // Offers at most `inputBound` compressed bytes and stops once `outputBound`
  // bytes have been produced.
  int Decode(std::uint64_t inputBound, std::uint64_t outputBound, const Sink& sink);
  int Close();

  std::uint64_t produced() const { return produced_; }
  bool streamEnded() const { return streamEnded_; }

 private:
  int Start(std::uint64_t inputBound, std::uint64_t outputBound);
  int Step(const Sink& sink);
  void EndStream();

  UniqueFd file_;
  std::uint64_t dataStart_ = 0;
  std::vector<unsigned char> readBuffer_;
  std::vector<unsigned char> outBuffer_;
  z_stream stream_{};
  bool streamReady_ = false;
  bool streamEnded_ = false;
  std::uint64_t inputLeft_ = 0;
  std::uint64_t outputLeft_ = 0;
  std::uint64_t readPos_ = 0;
  std::uint64_t produced_ = 0;
  int status_ = kInvalidHandle;
};

}  // namespace tessary
