// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessary {

// Random access to a damaged file through one read-ahead buffer, so that a
// byte-by-byte walk costs no system call per byte.
class FileReader {
 public:
  FileReader(int fd, std::uint64_t length);

  std::uint64_t length() const { return length_; }

  // Copies up to `size` bytes at `offset`; returns the bytes copied.
  std::size_t Read(std::uint64_t offset, void* out, std::size_t size);

  // Little-endian fields; nullopt when the file ends first.
  std::optional<std::uint16_t> U16(std::uint64_t offset);
  std::optional<std::uint32_t> U32(std::uint64_t offset);

  // First offset in [from, to) where `pattern` begins, examining every
  // offset; nullopt if there is none (or the file cannot be read).
  std::optional<std::uint64_t> Find(std::string_view pattern, std::uint64_t from, std::uint64_t to);

 private:
  bool Fill(std::uint64_t offset);

  int fd_;
  std::uint64_t length_;
  std::vector<unsigned char> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferSize_ = 0;
};

}  // namespace tessary
