// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/type_clue_sink.h"

#include "platform/posix_io.h"

namespace tessary {
namespace {

// 64 MiB, or 67,108,864 bytes; of a longer member the clue holds only the beginning.
constexpr std::size_t kLargestClue = 64 << 20;

// Passes writes through to the inner writer while keeping a copy for the clue. It holds a
// reference to the sink's own clue field, so the sink must outlive it.
class TeeWriter : public MemberWriter {
 public:
  TeeWriter(std::unique_ptr<MemberWriter> inner, std::optional<std::string>& clue)
      : inner_(std::move(inner)), clue_(clue) {}
  bool Write(const void* data, std::size_t size) override {
    // The size test keeps the subtraction from wrapping, and std::min cuts the write that crosses
    // the limit.
    if (copy_.size() < kLargestClue)
      copy_.append(static_cast<const char*>(data), std::min(size, kLargestClue - copy_.size()));
    return inner_->Write(data, size);
  }
  bool Commit() override {
    // The clue is set only once the inner commit succeeds, so a member that failed or was
    // abandoned leaves it as it was.
    if (!inner_->Commit()) return false;
    clue_ = std::move(copy_);
    return true;
  }

 private:
  std::unique_ptr<MemberWriter> inner_;
  std::optional<std::string>& clue_;
  std::string copy_;
};

}  // namespace

TypeClueSink::TypeClueSink(MemberSink& inner, const std::string& damagedPath) : inner_(inner) {
  clues_.fileName = SplitLastComponent(damagedPath).second;
}

std::unique_ptr<MemberWriter> TypeClueSink::Open(const std::string& memberPath) {
  auto writer = inner_.Open(memberPath);
  if (!writer) return writer;
  const auto path = MemberRelativePath(memberPath);
  // A null pointer means the member is no clue, or its path has no relative form; its writer is
  // then returned unwrapped and nothing is copied.
  std::optional<std::string>* clue = !path                                ? nullptr
                                     : *path == "mimetype"                ? &clues_.mimetype
                                     : *path == "META-INF/manifest.xml"   ? &clues_.manifest
                                     : *path == "content.xml"             ? &clues_.content
                                                                          : nullptr;
  if (!clue) return writer;
  return std::make_unique<TeeWriter>(std::move(writer), *clue);
}

std::optional<std::uint64_t> TypeClueSink::MemberSize(const std::string& memberPath) {
  return inner_.MemberSize(memberPath);
}

}  // namespace tessary
