#include "salvage/xml_repair.h"

#include <cctype>
#include <vector>

namespace tessary {
namespace {

bool IsNameChar(unsigned char c) {
  return c >= 0x80 || std::isalnum(c) || c == ':' || c == '_' || c == '-' || c == '.';
}

// A forward-only reader that stops at the first byte that breaks the XML.
class XmlPrefixReader {
 public:
  explicit XmlPrefixReader(std::string_view xml) : xml_(xml) {}

  // Returns the offset just after the last complete tag that keeps the
  // document well-formed so far, with the elements open at that point.
  void Run() {
    while (pos_ < xml_.size() && Token()) {
      if (!stack_.empty() || sawRoot_) Commit();
      if (sawRoot_ && stack_.empty()) return;  // the root element is closed: done
    }
  }

  std::size_t safeEnd() const { return safeEnd_; }
  // Only a token that succeeds changes the open elements, and every one that
  // succeeds is committed, so they are still those of the safe end. (Copying
  // them at each commit made deeply nested input take quadratic time.)
  const std::vector<std::string>& openAtSafeEnd() const { return stack_; }
  bool rootStarted() const { return safeRoot_; }

 private:
  void Commit() {
    safeEnd_ = pos_;
    safeRoot_ = sawRoot_;
  }

  bool Token() {
    if (xml_[pos_] != '<') return Text();
    if (Starts("<?")) return Skip("?>");
    if (Starts("<!--")) return Skip("-->");
    if (Starts("<![CDATA[")) return !stack_.empty() && Skip("]]>");
    if (Starts("<!")) return Skip(">");
    if (Starts("</")) return EndTag();
    return StartTag();
  }

  bool Starts(std::string_view s) const { return xml_.substr(pos_, s.size()) == s; }

  bool Skip(std::string_view terminator) {
    auto end = xml_.find(terminator, pos_);
    if (end == std::string_view::npos) return false;
    pos_ = end + terminator.size();
    return true;
  }

  bool Text() {
    auto end = xml_.find('<', pos_);
    if (end == std::string_view::npos) return false;  // text running to the cut
    for (std::size_t i = pos_; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(xml_[i]);
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
      if (c == '&' && !Entity(i, end)) return false;
    }
    if (stack_.empty() && xml_.substr(pos_, end - pos_).find_first_not_of(" \t\r\n") != std::string_view::npos)
      return false;
    pos_ = end;
    return true;
  }

  bool Entity(std::size_t at, std::size_t limit) const {
    auto semi = xml_.find(';', at);
    if (semi == std::string_view::npos || semi >= limit || semi == at + 1 || semi - at > 12) return false;
    for (std::size_t i = at + 1; i < semi; ++i)
      if (!IsNameChar(static_cast<unsigned char>(xml_[i])) && xml_[i] != '#') return false;
    return true;
  }

  bool Name(std::string& out) {
    std::size_t start = pos_;
    while (pos_ < xml_.size() && IsNameChar(static_cast<unsigned char>(xml_[pos_]))) ++pos_;
    out.assign(xml_.substr(start, pos_ - start));
    return !out.empty() && !std::isdigit(static_cast<unsigned char>(out[0])) && out[0] != '-' && out[0] != '.';
  }

  void Spaces() {
    while (pos_ < xml_.size() && std::isspace(static_cast<unsigned char>(xml_[pos_]))) ++pos_;
  }

  bool StartTag() {
    if (sawRoot_ && stack_.empty()) return false;  // a second root
    ++pos_;
    std::string name;
    if (!Name(name)) return false;
    for (;;) {
      std::size_t before = pos_;
      Spaces();
      if (pos_ >= xml_.size()) return false;
      if (Starts("/>")) {
        pos_ += 2;
        sawRoot_ = true;
        return true;
      }
      if (xml_[pos_] == '>') {
        ++pos_;
        stack_.push_back(name);
        sawRoot_ = true;
        return true;
      }
      if (pos_ == before || !Attribute()) return false;
    }
  }

  bool Attribute() {
    std::string name;
    if (!Name(name)) return false;
    Spaces();
    if (pos_ >= xml_.size() || xml_[pos_] != '=') return false;
    ++pos_;
    Spaces();
    if (pos_ >= xml_.size() || (xml_[pos_] != '"' && xml_[pos_] != '\'')) return false;
    char quote = xml_[pos_++];
    auto end = xml_.find(quote, pos_);
    if (end == std::string_view::npos) return false;
    for (std::size_t i = pos_; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(xml_[i]);
      if (c == '<' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
      if (c == '&' && !Entity(i, end)) return false;
    }
    pos_ = end + 1;
    return true;
  }

  bool EndTag() {
    pos_ += 2;
    std::string name;
    if (!Name(name)) return false;
    Spaces();
    if (pos_ >= xml_.size() || xml_[pos_] != '>') return false;
    if (stack_.empty() || stack_.back() != name) return false;
    ++pos_;
    stack_.pop_back();
    return true;
  }

  std::string_view xml_;
  std::size_t pos_ = 0;
  std::vector<std::string> stack_;
  bool sawRoot_ = false;
  std::size_t safeEnd_ = 0;
  bool safeRoot_ = false;
};

// Drops a UTF-8 sequence cut at the end or broken in the middle: the prefix
// must be valid UTF-8 to be XML at all.
std::size_t ValidUtf8Prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return i;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i;
    i += len;
  }
  return i;
}

}  // namespace

bool IsRepairableXmlPart(const std::string& memberPath) {
  for (const char* name : {"content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF\\manifest.xml"})
    if (memberPath == name) return true;
  return false;
}

std::optional<std::string> CloseCutXml(std::string_view xml) {
  xml = xml.substr(0, ValidUtf8Prefix(xml));
  XmlPrefixReader reader(xml);
  reader.Run();
  if (!reader.rootStarted()) return std::nullopt;
  std::string mended(xml.substr(0, reader.safeEnd()));
  const auto& open = reader.openAtSafeEnd();
  for (auto it = open.rbegin(); it != open.rend(); ++it) mended += "</" + *it + ">";
  return mended;
}

ExtractOutcome MendXmlPart(std::string& xml) {
  auto mended = CloseCutXml(xml);
  if (!mended) return ExtractOutcome::Lost;
  if (*mended == xml) return ExtractOutcome::Whole;
  xml = std::move(*mended);
  return ExtractOutcome::Partial;
}

}  // namespace tessary
