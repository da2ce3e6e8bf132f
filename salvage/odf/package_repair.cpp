// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/package_repair.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "salvage/zip/member_name.h"
#include "salvage/zip/member_path.h"
#include "salvage/member_sink.h"
#include "salvage/odf/document_kind.h"
#include "salvage/odf/style_stand_ins.h"
#include "platform/posix_io.h"
#include "salvage/xml/xml_repair.h"

namespace tessary {
namespace {

const std::string kManifestPath = "META-INF/manifest.xml";

// One manifest:file-entry element: where it lies in the manifest's text
// (its start tag to the end of its end tag, if it has one) and its path.
struct ManifestEntry {
  std::string fullPath;
  std::size_t begin = 0, end = 0;
  bool encrypted = false;
};
struct Manifest {
  std::string text;
  std::vector<ManifestEntry> entries;
};

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Attribute values and references are found by plain scanning: std::regex
// recurses once per character matched and overflows the stack on long values.
std::size_t SkipSpaces(const std::string& text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

std::string Attribute(const std::string& element, const std::string& name) {
  for (auto at = element.find(name); at != std::string::npos; at = element.find(name, at + 1)) {
    std::size_t p = SkipSpaces(element, at + name.size());
    if (p >= element.size() || element[p] != '=') continue;
    p = SkipSpaces(element, p + 1);
    if (p >= element.size() || element[p] != '"') continue;
    auto end = element.find('"', p + 1);
    if (end != std::string::npos) return element.substr(p + 1, end - p - 1);
  }
  return {};
}

// The start tags "<manifest:file-entry ...>" in `text`, by offset and length.
std::vector<std::pair<std::size_t, std::size_t>> FileEntryTags(const std::string& text) {
  static const std::string kTag = "<manifest:file-entry";
  std::vector<std::pair<std::size_t, std::size_t>> tags;
  for (auto at = text.find(kTag); at != std::string::npos; at = text.find(kTag, at + 1)) {
    const std::size_t after = at + kTag.size();
    if (after < text.size() && (std::isalnum(static_cast<unsigned char>(text[after])) || text[after] == '_')) continue;
    auto close = text.find('>', after);
    if (close == std::string::npos) break;
    tags.emplace_back(at, close + 1 - at);
    at = close;
  }
  return tags;
}

// The targets of xlink:href="..." references that hold no '#' or ':'.
std::vector<std::string> LocalReferences(const std::string& xml) {
  static const std::string kHref = "xlink:href=\"";
  std::vector<std::string> references;
  for (auto at = xml.find(kHref); at != std::string::npos; at = xml.find(kHref, at + 1)) {
    std::size_t start = at + kHref.size();
    auto end = xml.find_first_of("\"#:", start);
    if (end == std::string::npos) break;
    if (xml[end] != '"' || end == start) continue;
    if (xml.compare(start, 2, "./") == 0 && end > start + 2) start += 2;
    references.push_back(xml.substr(start, end - start));
    at = end;
  }
  return references;
}

// The five predefined entities and character references, for attribute values.
std::string UnescapeMarkup(const std::string& text) {
  static const std::map<std::string, std::string> kEntities = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto semi = text[at] == '&' ? text.find(';', at) : std::string::npos;
    if (semi == std::string::npos) {
      out += text[at];
      continue;
    }
    const std::string name = text.substr(at + 1, semi - at - 1);
    if (auto known = kEntities.find(name); known != kEntities.end()) {
      out += known->second;
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const unsigned long value = std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
      if (value < 0x80) out += static_cast<char>(value);
      else if (value < 0x800) out += {static_cast<char>(0xC0 | (value >> 6)), static_cast<char>(0x80 | (value & 0x3F))};
      else if (value < 0x10000)
        out += {static_cast<char>(0xE0 | (value >> 12)), static_cast<char>(0x80 | ((value >> 6) & 0x3F)),
                static_cast<char>(0x80 | (value & 0x3F))};
      else
        out += {static_cast<char>(0xF0 | (value >> 18)), static_cast<char>(0x80 | ((value >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((value >> 6) & 0x3F)), static_cast<char>(0x80 | (value & 0x3F))};
    } else {
      out += text.substr(at, semi + 1 - at);
    }
    at = semi;
  }
  return out;
}

// The entries of a well-formed manifest; nullopt when it is missing or broken.
std::optional<Manifest> ReadManifest(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size > (16 << 20)) return std::nullopt;
  Manifest manifest;
  std::string& text = manifest.text;
  text.assign(static_cast<std::size_t>(st.st_size), '\0');
  if (ReadAt(fd.get(), text.data(), text.size(), 0) != static_cast<long long>(text.size())) return std::nullopt;
  auto closed = CloseCutXml(text);
  if (!closed || *closed != text.substr(0, closed->size()) || text.find("manifest:manifest") == std::string::npos)
    return std::nullopt;
  static const std::string kEndTag = "</manifest:file-entry>";
  for (const auto& [offset, length] : FileEntryTags(text)) {
    std::string element = text.substr(offset, length);
    ManifestEntry entry{UnescapeMarkup(Attribute(element, "manifest:full-path")), offset, offset + length};
    if (entry.fullPath.empty()) continue;
    if (element[element.size() - 2] != '/') {
      auto close = text.find(kEndTag, entry.end);
      if (close == std::string::npos) return std::nullopt;
      entry.encrypted = text.find("<manifest:encryption-data", entry.end) < close;
      entry.end = close + kEndTag.size();
    }
    manifest.entries.push_back(entry);
  }
  return manifest;
}

}  // namespace

std::vector<std::string> ManifestFullPaths(const std::string& manifestXml) {
  std::vector<std::string> paths;
  for (const auto& [offset, length] : FileEntryTags(manifestXml)) {
    std::string path = UnescapeMarkup(Attribute(manifestXml.substr(offset, length), "manifest:full-path"));
    if (!path.empty() && path.back() != '/') paths.push_back(std::move(path));
  }
  return paths;
}

namespace {

std::string MediaTypeFor(const std::string& name) {
  static const std::map<std::string, std::string> kTypes = {
      {"xml", "text/xml"},   {"png", "image/png"},   {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},  {"bmp", "image/bmp"},   {"svg", "image/svg+xml"},  {"emf", "image/x-emf"},
      {"wmf", "image/x-wmf"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},    {"rdf", "application/rdf+xml"}};
  auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "" : it->second;
}

// The ODF version the drawing's content declares, for the manifest to match.
std::string DocumentVersion(const std::string& fileFolder) {
  UniqueFd fd(::open((fileFolder + "/content.xml").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  std::string head(4096, '\0');
  long long got = fd.valid() ? ReadAt(fd.get(), head.data(), head.size(), 0) : -1;
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::smatch match;
  static const std::regex kVersion("office:version=\"([0-9.]{1,8})\"");
  return std::regex_search(head, match, kVersion) ? match[1].str() : std::string();
}

// Whether an attribute value can hold the name as it is: XML allows no
// control character, and a reader turns tab, CR and LF in an attribute
// into spaces. A member named otherwise (such as a header found in
// random bytes) stays in the archive, unlisted, so the manifest stays
// readable.
bool Listable(const std::string& member) {
  if (!IsValidUtf8(member)) return false;
  for (std::size_t i = 0; i < member.size(); ++i) {
    const auto c = static_cast<unsigned char>(member[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+FFFE and U+FFFF are no characters of XML either.
    if (c == 0xEF && i + 2 < member.size() && static_cast<unsigned char>(member[i + 1]) == 0xBF &&
        static_cast<unsigned char>(member[i + 2]) >= 0xBE)
      return false;
  }
  return true;
}

std::string NewEntry(const std::string& member) {
  if (!Listable(member)) return {};
  return " <manifest:file-entry manifest:media-type=\"" + EscapeMarkup(MediaTypeFor(member)) +
         "\" manifest:full-path=\"" + EscapeMarkup(member) + "\"/>\n";
}

std::string ManifestXml(const std::set<std::string>& members, const std::string& version, const std::string& mediaType) {
  const std::string versionAttribute = version.empty() ? "" : " manifest:version=\"" + version + "\"";
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"" + versionAttribute + ">\n"
      " <manifest:file-entry manifest:full-path=\"/\"" + versionAttribute + " manifest:media-type=\"" +
      EscapeMarkup(mediaType) + "\"/>\n";
  for (const auto& member : members) xml += NewEntry(member);
  return xml + "</manifest:manifest>\n";
}

bool HasMemberBelow(const std::set<std::string>& members, const std::string& folder) {
  auto next = members.lower_bound(folder);
  return next != members.end() && next->compare(0, folder.size(), folder) == 0;
}

// The manifest with the entries of lost members taken out (each with the
// white space before it) and entries for unlisted members added, every
// other byte kept; nullopt when no entry survives. A folder entry survives
// while a member below it is present, or when the manifest never listed a
// member below it (folders such as Configurations2/ hold no listed file and
// their entries are not kept in a salvaged archive).
std::optional<std::string> MergedManifest(const Manifest& manifest, const std::set<std::string>& present) {
  std::set<std::string> listedFiles;
  for (const auto& entry : manifest.entries)
    if (entry.fullPath.back() != '/') listedFiles.insert(entry.fullPath);
  const std::string& text = manifest.text;
  std::string merged;
  std::size_t copied = 0;
  std::set<std::string> listed;
  for (const auto& entry : manifest.entries) {
    const std::string& path = entry.fullPath;
    const bool folder = path.back() == '/';
    const bool survives = path == "/" || (folder ? HasMemberBelow(present, path) || !HasMemberBelow(listedFiles, path)
                                                 : present.count(path) > 0);
    if (survives) {
      listed.insert(path);
      continue;
    }
    std::size_t from = entry.begin;
    while (from > copied && std::isspace(static_cast<unsigned char>(text[from - 1]))) --from;
    merged += text.substr(copied, from - copied);
    copied = entry.end;
  }
  const auto close = text.rfind("</manifest:manifest");
  if (listed.empty() || close == std::string::npos || close < copied) return std::nullopt;
  merged += text.substr(copied, close - copied);
  std::string added;
  for (const auto& member : present)
    if (member != "mimetype" && !listed.count(member)) added += NewEntry(member);
  if (!added.empty() && !merged.empty() && merged.back() != '\n') merged += '\n';
  return merged + added + text.substr(close);
}

std::string ReadSmallFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size > (256 << 20)) return {};
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  long long got = ReadAt(fd.get(), text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// A 1x1 transparent PNG, and an empty SVG picture.
constexpr unsigned char kBlankPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0b, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7a, 0x5e, 0xab, 0x3f, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
constexpr std::string_view kBlankSvg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>\n";

bool IsPictureName(const std::string& name) {
  static const std::set<std::string> kPictures = {"png", "jpg", "jpeg", "gif", "bmp", "svg", "emf", "wmf", "tif", "tiff", "svm"};
  auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return kPictures.count(ext) > 0;
}

// A reader refuses a drawing whose pictures are missing: each lost picture
// the drawing refers to gets a blank stand-in under its name, kept apart from
// the salvaged members.
std::vector<std::string> AddPicturePlaceholders(const std::string& fileFolder) {
  std::vector<std::string> added;
  const std::string standIns = StandInFolder(fileFolder);
  for (const char* part : {"content.xml", "styles.xml"}) {
    for (const std::string& reference : LocalReferences(ReadSmallFile(fileFolder + "/" + part))) {
      const std::string name = MemberRelativePath(reference).value_or("");
      if (name.empty() || !IsPictureName(reference)) continue;
      struct stat st {};
      if (::lstat((fileFolder + "/" + name).c_str(), &st) == 0) continue;
      std::string path = standIns;
      auto components = SafeMemberComponents(name);
      bool folders = MakeFolder(path);
      for (std::size_t i = 0; folders && i + 1 < components->size(); ++i) folders = MakeFolder(path += "/" + (*components)[i]);
      if (!folders) continue;
      path += "/" + components->back();
      if (::lstat(path.c_str(), &st) == 0) continue;
      const bool svg = reference.size() > 4 && reference.compare(reference.size() - 4, 4, ".svg") == 0;
      int failed = svg ? WriteFileReplacing(path, kBlankSvg.data(), kBlankSvg.size())
                       : WriteFileReplacing(path, kBlankPng, sizeof kBlankPng);
      if (!failed) added.push_back(name);
    }
  }
  return added;
}

// What survives that tells the page's size, besides the shapes.
PageClues SurvivingPageClues(const std::string& fileFolder) {
  PageClues clues;
  clues.viewedPage = PageFromSettings(ReadSmallFile(fileFolder + "/settings.xml"));
  clues.thumbnailAspect = ThumbnailAspect(ReadSmallFile(fileFolder + "/Thumbnails/thumbnail.png"));
  return clues;
}

// A page layout lost with the end of styles.xml leaves the reader its
// default page, which clips every shape beyond it; a lost style leaves
// text without the style it names. Stand-ins make what survived show.
std::vector<std::string> AddStyleStandIns(const std::string& fileFolder, DocumentKind kind) {
  const std::string content = ReadSmallFile(fileFolder + "/content.xml");
  // The kind's empty page shows nothing that a frame would bring back.
  if (content.empty() || content == ContentTemplateFor(kind)) return {};
  const std::string stylesPath = fileFolder + "/styles.xml";
  const std::optional<std::string> styles =
      IsRegularFile(stylesPath) ? std::optional(ReadSmallFile(stylesPath)) : std::nullopt;
  auto rebuild = RebuildMissingStyles(content, styles ? &*styles : nullptr, SurvivingPageClues(fileFolder), kind);
  if (!rebuild || WriteFileReplacing(stylesPath, rebuild->stylesXml.data(), rebuild->stylesXml.size()) != 0) return {};
  return rebuild->fixes;
}

}  // namespace

std::string StandInFolder(std::string fileFolder) {
  while (fileFolder.size() > 1 && fileFolder.back() == '/') fileFolder.pop_back();
  return fileFolder + "#stand-ins";
}

std::vector<std::string> CompletePackage(const std::string& fileFolder, const std::string& mediaType,
                                         const std::set<std::string>& provenMembers) {
  std::vector<std::string> changed;
  const std::string mimetypePath = fileFolder + "/mimetype";
  if (!IsRegularFile(mimetypePath)) {
    if (WriteFileReplacing(mimetypePath, mediaType.data(), mediaType.size()) == 0) changed.push_back("mimetype");
  }

  for (auto& placeholder : AddPicturePlaceholders(fileFolder)) changed.push_back("placeholder " + placeholder);
  // A styles.xml whose CRC-32 matched is the document's own, whatever it lacks.
  if (!provenMembers.count("styles.xml")) {
    const DocumentKind kind = TypeFromMediaType(mediaType).value_or(DocumentType{}).kind;
    for (auto& fix : AddStyleStandIns(fileFolder, kind)) changed.push_back(std::move(fix));
  }

  // Names are compared and written as text, the one encoding the XML parts use.
  std::set<std::string> present;
  for (const auto& name : RegularFilesBelow(fileFolder)) present.insert(MemberNameText(name));
  for (const auto& standIn : RegularFilesBelow(StandInFolder(fileFolder))) present.insert(MemberNameText(standIn));
  present.erase(kManifestPath);

  const std::string manifestPath = fileFolder + "/" + kManifestPath;
  auto manifest = ReadManifest(manifestPath);
  std::optional<std::string> xml;
  if (manifest) {
    // An encrypted package's manifest holds its keys: it is never rewritten.
    for (const auto& entry : manifest->entries)
      if (entry.encrypted) return changed;
    xml = MergedManifest(*manifest, present);
    if (xml && *xml == manifest->text) return changed;
  }
  if (!xml) {
    present.erase("mimetype");
    xml = ManifestXml(present, DocumentVersion(fileFolder), mediaType);
  }
  if (!MakeFolder(fileFolder + "/META-INF")) return changed;
  if (WriteFileReplacing(manifestPath, xml->data(), xml->size()) == 0) changed.push_back("manifest");
  return changed;
}

}  // namespace tessary
