// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "platform/posix_io.h"

namespace tessary {

// A new file that takes the place of `target` only when committed. Where the
// file system allows, it is an unnamed file (O_TMPFILE) in the target's
// folder, linked in at the end, so that a crash leaves nothing behind;
// elsewhere it has a short hidden temporary name there. Either way the name
// is renamed over the target, so a failed write never leaves a half-written
// target, and a target name of any length the system allows can be written.
class ReplacingFile {
 public:
  enum class Sync { No, Yes };  // Yes: flushed to disk before the rename
  // `mode` is taken as open() takes it: the user's umask applies.
  explicit ReplacingFile(std::string target, int mode = 0600, Sync sync = Sync::No);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  bool ok() const { return fd_.valid(); }
  int error() const { return error_; }  // errno of the creation
  int fd() const { return fd_.get(); }

  // Flushes, closes and renames into place; returns 0 or an errno value.
  int Commit();

 private:
  bool OpenNamed(const std::string& folder, int mode);
  int LinkUnnamed();

  std::string target_;
  std::string folder_;
  std::string temporary_;  // empty while the file has no name
  UniqueFd fd_;
  int error_ = 0;
  bool committed_ = false;
  Sync sync_;
};

// The short hidden name a temporary file gets in `folder`: "/.tessary-" and
// six random characters, so that it fits wherever the target's name fits.
std::string ShortTemporaryName(const std::string& folder);

}  // namespace tessary
