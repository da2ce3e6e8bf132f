// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <string>

#include "salvage/odf/document_kind.h"
#include "salvage/member_sink.h"

namespace tessary {

// Passes every member on to `inner` and keeps a copy of the few that tell
// the document's type (mimetype, the manifest, content.xml) as they are
// committed, so the type is known without reading anything back.
class TypeClueSink : public MemberSink {
 public:
  TypeClueSink(MemberSink& inner, const std::string& damagedPath);
  std::unique_ptr<MemberWriter> Open(const std::string& memberPath) override;
  std::optional<std::uint64_t> MemberSize(const std::string& memberPath) override;
  const TypeClues& clues() const { return clues_; }

 private:
  MemberSink& inner_;
  TypeClues clues_;
};

}  // namespace tessary
