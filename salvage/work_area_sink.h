// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "salvage/member_sink.h"
#include "salvage/salvage_view.h"

namespace tessary {

// Writes members below a file folder in the work area, making the folders
// their paths need; the first folder that cannot be made is reported on the
// view, once for the whole file.
class WorkAreaSink : public MemberSink {
 public:
  WorkAreaSink(SalvageView& view, std::string fileFolder) : view_(view), fileFolder_(std::move(fileFolder)) {}

  std::unique_ptr<MemberWriter> Open(const std::string& memberPath) override;
  std::optional<std::uint64_t> MemberSize(const std::string& memberPath) override;

 private:
  SalvageView& view_;
  std::string fileFolder_;
  bool folderFailureShown_ = false;
};

// A writer whose file replaces `path` when committed; nullptr when it
// cannot be created.
std::unique_ptr<MemberWriter> OpenFileWriter(const std::string& path);

}  // namespace tessary
