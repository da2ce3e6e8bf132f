#pragma once

#include <string>

#include "salvage/posix_io.h"

namespace tessary {

// A new file that takes the place of `target` only when committed: it is
// written under a unique temporary name in the target's folder and renamed
// over the target at the end. Destroyed without a commit, it removes itself,
// so a failed write never leaves a half-written target behind.
class ReplacingFile {
 public:
  enum class Sync { No, Yes };  // Yes: flushed to disk before the rename
  explicit ReplacingFile(std::string target, int mode = 0600, Sync sync = Sync::No);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  bool ok() const { return fd_.valid(); }
  int error() const { return error_; }  // errno of the creation
  int fd() const { return fd_.get(); }
  const std::string& temporaryPath() const { return temporary_; }

  // Flushes, closes and renames into place; returns 0 or an errno value.
  int Commit();

 private:
  std::string target_;
  std::string temporary_;
  UniqueFd fd_;
  int error_ = 0;
  bool committed_ = false;
  Sync sync_;
};

}  // namespace tessary
