// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessary {

// Receives one member's bytes. Nothing becomes visible until Commit; a
// writer destroyed without a commit leaves any earlier member of that name
// as it was.
class MemberWriter {
 public:
  virtual ~MemberWriter() = default;
  virtual bool Write(const void* data, std::size_t size) = 0;
  virtual bool Commit() = 0;
};

// Where salvaged members go: the work area for the runs, memory for tests
// and fuzzing. Members arrive decoded and mended; none is read back.
class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // Nullptr when the member cannot be placed (an unsafe name, a folder that
  // cannot be made).
  virtual std::unique_ptr<MemberWriter> Open(const std::string& memberPath) = 0;
  // The size of the member now held under `memberPath`, if any.
  virtual std::optional<std::uint64_t> MemberSize(const std::string& memberPath) = 0;
};

// A writer that collects the member in memory.
class StringWriter : public MemberWriter {
 public:
  bool Write(const void* data, std::size_t size) override;
  bool Commit() override { return true; }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Keeps every member in memory, keyed by its safe relative path with "/"
// (as the work area would place it).
class MemorySink : public MemberSink {
 public:
  std::unique_ptr<MemberWriter> Open(const std::string& memberPath) override;
  std::optional<std::uint64_t> MemberSize(const std::string& memberPath) override;
  const std::map<std::string, std::string>& members() const { return members_; }

 private:
  std::map<std::string, std::string> members_;
};

// The safe relative path with "/" a member lands at; nullopt when none.
std::optional<std::string> MemberRelativePath(const std::string& memberPath);

}  // namespace tessary
