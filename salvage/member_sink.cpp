// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/member_sink.h"

#include "salvage/zip/member_path.h"

namespace tessary {
namespace {

// Keeps members in memory under the relative path they would land at. Open turns the member path
// into a key and hands out a writer that gathers its own bytes; Commit moves them into the sink's
// map, which MemberSize reads. The writer holds that map by reference, so the sink must outlive
// it.
class MemoryWriter : public MemberWriter {
 public:
  MemoryWriter(std::map<std::string, std::string>& members, std::string key) : members_(members), key_(std::move(key)) {}
  bool Write(const void* data, std::size_t size) override {
    bytes_.append(static_cast<const char*>(data), size);
    return true;
  }
  bool Commit() override {
    // Replaces an earlier member of that key. The buffer is moved away, so Commit ends the
    // writer's use.
    members_[key_] = std::move(bytes_);
    return true;
  }

 private:
  std::map<std::string, std::string>& members_;
  std::string key_;
  std::string bytes_;
};

}  // namespace

bool StringWriter::Write(const void* data, std::size_t size) {
  bytes_.append(static_cast<const char*>(data), size);
  return true;
}

std::optional<std::string> MemberRelativePath(const std::string& memberPath) {
  auto parts = SafeMemberComponents(memberPath);
  if (!parts) return std::nullopt;
  std::string path;
  for (const auto& part : *parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

std::unique_ptr<MemberWriter> MemorySink::Open(const std::string& memberPath) {
  auto key = MemberRelativePath(memberPath);
  if (!key) return nullptr;
  return std::make_unique<MemoryWriter>(members_, *key);
}

std::optional<std::uint64_t> MemorySink::MemberSize(const std::string& memberPath) {
  auto key = MemberRelativePath(memberPath);
  // A path that gives no key ends like a key not found.
  auto it = key ? members_.find(*key) : members_.end();
  if (it == members_.end()) return std::nullopt;
  return it->second.size();
}

}  // namespace tessary
