// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/xml/xml_repair.h"

#include <algorithm>
#include <cctype>

#include "salvage/xml/xml_head.h"
#include "salvage/xml/xml_plausibility.h"

namespace tessary {

// Cuts a damaged XML part back to its well-formed beginning, closes what is left open, and ranks
// two readings of the same part. ReadXmlHead supplies the cut position and the elements open
// there; CloseCutXml and MendXmlPart both keep that much and append the missing end tags, while
// CloseCutXmlSize only adds up the lengths. KeepsMoreXml asks HasItsOwnRoot first and compares
// lengths only when that does not decide.
bool IsRepairableXmlPart(const std::string& memberPath) {
  for (const char* name : {"content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF\\manifest.xml"})
    if (memberPath == name) return true;
  // An SVG picture is XML too: cut, it still shows what it drew before the cut.
  constexpr std::string_view kSvg = ".svg";
  // The path must be longer than the suffix, so a bare ".svg" fails and the backward comparison
  // cannot run off its front. Only the path is lowercased: "A.SVG" passes.
  return memberPath.size() > kSvg.size() &&
         std::equal(kSvg.rbegin(), kSvg.rend(), memberPath.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

namespace {

std::size_t ClosersSize(const std::vector<std::string>& open) {
  std::size_t size = 0;
  // The 3 counts the "</" and ">" that AppendClosers writes, so "office:body" takes 11 + 3 = 14
  // bytes. CloseCutXmlSize is wrong if the two drift apart.
  for (const std::string& name : open) size += name.size() + 3;
  return size;
}

void AppendClosers(std::string& xml, const std::vector<std::string>& open) {
  // Innermost first, since `open` lists the outermost element first.
  for (auto it = open.rbegin(); it != open.rend(); ++it) xml.append("</").append(*it).append(">");
}

}  // namespace

std::optional<std::string> CloseCutXml(std::string_view xml) {
  const XmlHead head = ReadXmlHead(xml);
  if (!head.rootStarted) return std::nullopt;
  std::string mended;
  mended.reserve(head.end + ClosersSize(head.open));
  mended.assign(xml.substr(0, head.end));
  AppendClosers(mended, head.open);
  return mended;
}

std::optional<std::size_t> CloseCutXmlSize(std::string_view xml) {
  const XmlHead head = ReadXmlHead(xml);
  if (!head.rootStarted) return std::nullopt;
  return head.end + ClosersSize(head.open);
}

bool HasItsOwnRoot(const std::string& memberPath, std::string_view xml) {
  static const std::pair<const char*, std::string_view> kRoots[] = {
      {"content.xml", "document-content"}, {"styles.xml", "document-styles"},     {"meta.xml", "document-meta"},
      {"settings.xml", "document-settings"}, {"META-INF\\manifest.xml", "manifest"}};
  std::size_t start = 0;
  while ((start = xml.find('<', start)) != std::string_view::npos && start + 1 < xml.size() &&
         (xml[start + 1] == '?' || xml[start + 1] == '!'))
    ++start;
  if (start == std::string_view::npos) return false;
  const std::size_t nameEnd = xml.find_first_of(" \t\r\n/>", start);
  const std::size_t tagEnd = xml.find('>', start);
  if (nameEnd == std::string_view::npos || tagEnd == std::string_view::npos) return false;
  std::string_view name = xml.substr(start + 1, nameEnd - start - 1);
  // The root is compared without its prefix: "office:document-content" becomes "document-content".
  name.remove_prefix(name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1);
  for (const auto& [path, root] : kRoots) {
    if (memberPath != path) continue;
    if (name != root) return false;
    XmlPlausibility plausible;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(xml.data());
    // Feeding starts at byte 0, so damage in the prolog fails the part too.
    return plausible.Feed(bytes, tagEnd + 1) == tagEnd + 1;
  }
  return true;
}

bool KeepsMoreXml(const std::string& memberPath, std::string_view candidate, std::string_view other) {
  const bool rootA = HasItsOwnRoot(memberPath, candidate), rootB = HasItsOwnRoot(memberPath, other);
  if (rootA != rootB) return rootA;
  const XmlHead a = ReadXmlHead(candidate), b = ReadXmlHead(other);
  // A full tie returns false, so `candidate` must be strictly better.
  return a.end > b.end || (a.end == b.end && a.wellFormed && !b.wellFormed);
}

bool MendXmlPart(std::string& xml) {
  const XmlHead head = ReadXmlHead(xml);
  if (!head.rootStarted) return false;
  xml.resize(head.end);
  AppendClosers(xml, head.open);
  return true;
}

}  // namespace tessary
