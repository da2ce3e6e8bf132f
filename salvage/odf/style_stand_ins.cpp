// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/style_stand_ins.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/posix_io.h"
#include "salvage/odf/odf_namespaces.h"
#include "salvage/odf/style_references.h"
#include "salvage/xml/xml_elements.h"

namespace tessary {
namespace {

using namespace odf_ns;

// The children of office:document-styles stand in this order.
constexpr std::string_view kContainers[] = {"font-face-decls", "styles", "automatic-styles", "master-styles"};

// The prefixes the stand-ins are written with.
constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
    {"office", kOffice}, {"style", kStyle}, {"text", kText}, {"fo", kFo},
    {"draw", kDraw},     {"svg", kSvg},     {"presentation", kPresentation}};

// Byte offsets into the part's text, which serve as insertion points. `end` stays npos until the
// walk meets the element's end.
struct Element {
  std::size_t start = 0;
  std::size_t end = std::string::npos;  // of its end tag, or of its "/>"
  bool empty = false;
  std::string qualifiedName;  // as the part spells it
};

// What an insertion into an existing styles.xml needs to know. `root` stays unset when the part's
// outermost element is something else, and a new part is then written instead.
struct StylesOutline {
  bool wellFormed = false;
  std::optional<Element> root;  // office:document-styles
  std::map<std::string, Element> containers;
  std::map<std::string, std::string> namespaces;  // the root's, by prefix
};

// The name after the "<" at `start`, up to a space, "/" or ">". The part may bind another prefix
// than "office", and an end tag added later has to match the start tag's spelling.
std::string QualifiedName(std::string_view xml, std::size_t start) {
  const auto end = xml.find_first_of(" \t\r\n/>", start + 1);
  return std::string(xml.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
}

// Finds the root and its containers in one walk, comparing names by namespace rather than by
// prefix. Offsets may be incomplete when `wellFormed` is false, so the caller checks that before
// inserting.
StylesOutline ReadOutline(std::string_view xml) {
  static const std::string kRoot = XmlName(kOffice, "document-styles");
  StylesOutline outline;
  bool stylesRoot = false;
  XmlWalk walk;
  walk.onRootNamespace = [&](std::string_view prefix, std::string_view uri) {
    outline.namespaces[std::string(prefix)] = std::string(uri);
  };
  walk.onStart = [&](const XmlStartTag& tag) {
    if (tag.depth == 0 && tag.name == kRoot) {
      stylesRoot = true;
      outline.root = Element{tag.offset, std::string::npos, false, QualifiedName(xml, tag.offset)};
    }
    if (!stylesRoot || tag.depth != 1) return;
    for (std::string_view local : kContainers)
      if (tag.name == XmlName(kOffice, local) && !outline.containers.count(std::string(local)))
        outline.containers[std::string(local)] = Element{tag.offset, std::string::npos, false, QualifiedName(xml, tag.offset)};
  };
  walk.onEnd = [&](const XmlEndTag& tag) {
    Element* element = nullptr;
    if (tag.depth == 0 && outline.root) element = &*outline.root;
    // A container whose end is already set is passed over, so a second one of the same name does
    // not move the first one's end.
    for (auto& [local, container] : outline.containers)
      if (tag.depth == 1 && tag.name == XmlName(kOffice, local) && container.end == std::string::npos) element = &container;
    if (!element) return;
    element->end = tag.offset;
    element->empty = tag.empty;
  };
  outline.wellFormed = WalkXmlElements(xml, walk);
  return outline;
}

// Namespace declarations for a stand-in, where the root lacks the prefixes they use.
std::string Declarations(const std::map<std::string, std::string>& rootNamespaces) {
  std::string declarations;
  for (const auto& [prefix, uri] : kPrefixes) {
    auto at = rootNamespaces.find(std::string(prefix));
    if (at == rootNamespaces.end() || at->second != uri)
      declarations += " xmlns:" + std::string(prefix) + "=\"" + std::string(uri) + "\"";
  }
  return declarations;
}

// Style names come from the document and may hold markup characters, so they are escaped before
// they go into an attribute.
std::string Quoted(const std::string& value) {
  std::string quoted = "\"";
  quoted += EscapeMarkup(value);
  return quoted += '"';
}

// An empty style: the name resolves and the reader's defaults apply. It holds no text.
std::string StandInStyle(const StyleKey& key, const std::string& declarations) {
  // A list style has an element of its own without style:family; "list" serves only as its family
  // in the keys.
  if (key.family == kListFamily) return "<text:list-style" + declarations + " style:name=" + Quoted(key.name) + "/>";
  return "<style:style" + declarations + " style:name=" + Quoted(key.name) + " style:family=" + Quoted(key.family) + "/>";
}

// One margin serves all four sides. A page of 29700 by 21000 is written as landscape, one of 21000
// by 29700 as portrait, and a square one counts as portrait.
std::string PageLayoutElement(const std::string& name, const PageLayout& layout, const std::string& declarations) {
  const std::string margin = Quoted(CentimetreText(layout.margin));
  return "<style:page-layout" + declarations + " style:name=" + Quoted(name) +
         "><style:page-layout-properties fo:margin-top=" + margin + " fo:margin-bottom=" + margin +
         " fo:margin-left=" + margin + " fo:margin-right=" + margin + " fo:page-width=" +
         Quoted(CentimetreText(layout.size.width)) + " fo:page-height=" + Quoted(CentimetreText(layout.size.height)) +
         " style:print-orientation=" + Quoted(layout.size.width > layout.size.height ? "landscape" : "portrait") +
         "/></style:page-layout>";
}

// The fields a presentation's default master page holds at the foot of each
// slide (LibreOffice's own, placed as on its 28 cm by 21 cm slide): a slide
// whose page asks for its number, date or footer shows them from there. They
// are fields, not text.
std::string FootFields(const PageSize& size) {
  struct Field {
    const char* presentationClass;
    const char* field;
    double x, width;  // in centimetres of a 28 cm wide slide
  };
  constexpr Field kFields[] = {{"date-time", "<presentation:date-time/>", 1.4, 6.523},
                               {"footer", "<presentation:footer/>", 9.576, 8.875},
                               {"page-number", "<text:page-number/>", 20.076, 6.523}};
  // Width and height scale separately, so the fields keep their relative places on a page of
  // another shape. On a page 42000 wide, 1.4 becomes 42000 * 1.4 / 28 = 2100, which is 2.1 cm.
  auto across = [&](double cm) { return Quoted(CentimetreText(std::lround(static_cast<double>(size.width) * cm / 28.0))); };
  auto down = [&](double cm) { return Quoted(CentimetreText(std::lround(static_cast<double>(size.height) * cm / 21.0))); };
  std::string frames;
  for (const Field& field : kFields)
    frames += "<draw:frame presentation:class=\"" + std::string(field.presentationClass) + "\" draw:layer=\"backgroundobjects\"" +
              " svg:x=" + across(field.x) + " svg:y=" + down(19.131) + " svg:width=" + across(field.width) +
              " svg:height=" + down(1.448) + "><draw:text-box><text:p>" + field.field + "</text:p></draw:text-box></draw:frame>";
  return frames;
}

// The page layout named here must be defined as well; RebuildMissingStyles sees to that before it
// asks for the markup. Only a presentation's master page gets content, the foot fields; for other
// kinds the element is empty.
std::string MasterPageElement(const std::string& name, const std::string& layoutName, const std::string& declarations,
                              const PageLayout& layout, DocumentKind kind) {
  const std::string start = "<style:master-page" + declarations + " style:name=" + Quoted(name) +
                            " style:page-layout-name=" + Quoted(layoutName);
  if (kind != DocumentKind::Presentation) return start + "/>";
  return start + ">" + FootFields(layout.size) + "</style:master-page>";
}

// What is named and defined nowhere, by the container each stand-in goes into.
struct Missing {
  std::vector<StyleKey> common, automatic;
  std::vector<std::string> masterPages, pageLayouts;
  bool Empty() const { return common.empty() && automatic.empty() && masterPages.empty() && pageLayouts.empty(); }
};

Missing FindMissing(const StyleNames& names) {
  Missing missing;
  for (const auto& [key, place] : names.named) {
    if (names.defined.count(key)) continue;
    if (key.family == kMasterPageFamily) missing.masterPages.push_back(key.name);
    else if (key.family == kPageLayoutFamily) missing.pageLayouts.push_back(key.name);
    else (place == StylePlace::Common ? missing.common : missing.automatic).push_back(key);
  }
  return missing;
}

// A page layout name no style of the part uses yet.
std::string FreshLayoutName(const StyleNames& names) {
  // Names that are only referred to are passed over as well, since taking one would tie those
  // references to this layout. With PM1 defined and PM2 named, the result is PM3.
  for (int n = 1;; ++n) {
    const StyleKey key{std::string(kPageLayoutFamily), "PM" + std::to_string(n)};
    if (!names.defined.count(key) && !names.named.count(key)) return key.name;
  }
}

// The stand-ins' markup, by container.
std::map<std::string, std::string> StandInMarkup(const Missing& missing, const PageLayout& layout, const std::string& layoutName,
                                                 const std::string& declarations, DocumentKind kind) {
  // Only containers with an entry here get written or added to. The bare subscript below makes an
  // empty entry for office:styles even when no common style is missing.
  std::map<std::string, std::string> markup;
  // LibreOffice takes no master page from a styles part without office:styles.
  markup["styles"];
  for (const StyleKey& key : missing.common) markup["styles"] += StandInStyle(key, declarations);
  for (const StyleKey& key : missing.automatic) markup["automatic-styles"] += StandInStyle(key, declarations);
  for (const std::string& name : missing.pageLayouts) markup["automatic-styles"] += PageLayoutElement(name, layout, declarations);
  // Every rebuilt master page shares the one layout name.
  for (const std::string& name : missing.masterPages) markup["master-styles"] += MasterPageElement(name, layoutName, declarations, layout, kind);
  return markup;
}

// Replaces `erase` bytes at `offset` with `text`. Offsets refer to the part before any edit, so
// one edit need not allow for the length of another.
struct Edit {
  std::size_t offset = 0;
  std::size_t erase = 0;
  std::string text;
};

// `text` as the last content of `element`; an empty element opens to take it.
Edit AppendTo(const Element& element, const std::string& text) {
  if (!element.empty) return {element.end, 0, text};
  // Here `end` points at the two bytes "/>". They give way to ">", the text and an end tag, so
  // "<office:styles/>" becomes "<office:styles>...</office:styles>".
  return {element.end, 2, ">" + text + "</" + element.qualifiedName + ">"};
}

std::string Applied(std::string_view xml, std::vector<Edit> edits) {
  // The sort has to be stable: when styles and automatic-styles are both absent and master-styles
  // is there, both go in at the same offset, and the order they were added in is the order they
  // must stand in.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
  std::string out;
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    out.append(xml.substr(copied, edit.offset - copied)).append(edit.text);
    copied = edit.offset + edit.erase;
  }
  return out.append(xml.substr(copied));
}

std::string Inserted(std::string_view xml, const StylesOutline& outline, const std::map<std::string, std::string>& markup,
                     const std::string& declarations) {
  std::vector<Edit> edits;
  // Goes through the containers in document order, which the edits at one offset rely on.
  for (std::size_t i = 0; i < std::size(kContainers); ++i) {
    const std::string local(kContainers[i]);
    auto text = markup.find(local);
    if (text == markup.end()) continue;
    if (auto present = outline.containers.find(local); present != outline.containers.end()) {
      // A container that is already there needs nothing when its markup is empty; an absent one is
      // still created empty.
      if (!text->second.empty()) edits.push_back(AppendTo(present->second, text->second));
      continue;
    }
    // The wrapper carries the declarations because the root may not bind "office" to the namespace
    // meant here.
    const std::string wrapped = "<office:" + local + declarations + ">" + text->second + "</office:" + local + ">";
    // Before the next container there is, else last in the root.
    const Element* next = nullptr;
    for (std::size_t j = i + 1; j < std::size(kContainers) && !next; ++j)
      if (auto later = outline.containers.find(std::string(kContainers[j])); later != outline.containers.end())
        next = &later->second;
    edits.push_back(next ? Edit{next->start, 0, wrapped} : AppendTo(*outline.root, wrapped));
  }
  return Applied(xml, edits);
}

// Looks only at the first 4096 bytes. The value later goes into a new root tag unescaped, so it
// counts only when it is at most eight characters of digits and dots: "1.3" passes, "1.3x" gives
// an empty string.
std::string VersionOf(std::string_view contentXml) {
  constexpr std::string_view kVersion = "office:version=\"";
  const auto at = contentXml.substr(0, 4096).find(kVersion);
  if (at == std::string_view::npos) return {};
  const auto end = contentXml.find('"', at + kVersion.size());
  const std::string version(contentXml.substr(at + kVersion.size(), end - at - kVersion.size()));
  return version.size() <= 8 && version.find_first_not_of("0123456789.") == std::string::npos ? version : std::string();
}

std::string NewStylesXml(const std::map<std::string, std::string>& markup, const std::string& version) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles" + Declarations({});
  if (!version.empty()) xml += " office:version=\"" + version + "\"";
  xml += ">";
  for (std::string_view local : kContainers) {
    auto text = markup.find(std::string(local));
    if (text != markup.end()) xml += "<office:" + std::string(local) + ">" + text->second + "</office:" + std::string(local) + ">";
  }
  return xml + "</office:document-styles>\n";
}

// Rebuilt page layouts all have the same size, so one line covers them. Master pages get no line
// of their own.
std::vector<std::string> Fixes(const Missing& missing, const PageLayout& layout) {
  std::vector<std::string> fixes;
  if (!missing.pageLayouts.empty())
    fixes.push_back("page layout " + CentimetreText(layout.size.width) + " x " + CentimetreText(layout.size.height));
  for (const auto* styles : {&missing.common, &missing.automatic})
    for (const StyleKey& key : *styles) fixes.push_back("style " + key.name);
  return fixes;
}

}  // namespace

std::optional<StylesRebuild> RebuildMissingStyles(std::string_view contentXml, const std::string* stylesXml,
                                                  PageClues clues, DocumentKind kind) {
  StylesOutline outline;
  if (stylesXml) {
    outline = ReadOutline(*stylesXml);
    // A part that breaks before any proper root is replaced as a whole. One that has a root and
    // breaks later is given up, since its containers' ends may never have been found.
    if (outline.root && !outline.wellFormed) return std::nullopt;
  }
  StyleNames names;
  CollectStyleNames(contentXml, names);
  // Both parts must be collected before FindMissing, as a style content.xml names may be defined
  // in styles.xml and the other way round.
  if (outline.root) CollectStyleNames(*stylesXml, names);
  Missing missing = FindMissing(names);
  if (!PagesHoldShapes(kind)) {
    // A reader's own default page serves flowing text and tables as well, header and footer included.
    missing.masterPages.clear();
    missing.pageLayouts.clear();
  }
  // Checked after the page entries are dropped, so a text document lacking only a master page is
  // left as it is.
  if (missing.Empty()) return std::nullopt;

  std::string layoutName;
  if (!missing.masterPages.empty()) {
    // A master page has to name a layout that exists. One that is missing anyway is rebuilt and
    // shared; otherwise a new name joins the list, so that its definition gets written too.
    if (missing.pageLayouts.empty()) missing.pageLayouts.push_back(FreshLayoutName(names));
    layoutName = missing.pageLayouts.front();
  }
  PageLayout layout;
  // A missing master page has put a layout in the list by now, so an empty list means the default
  // `layout` goes unused and the content need not be measured.
  if (!missing.pageLayouts.empty()) {
    clues.shapeExtent = ShapeExtent(contentXml);
    layout = ChoosePageLayout(clues, kind);
  }
  StylesRebuild rebuild;
  if (outline.root) {
    const std::string declarations = Declarations(outline.namespaces);
    rebuild.stylesXml = Inserted(*stylesXml, outline, StandInMarkup(missing, layout, layoutName, declarations, kind), declarations);
  } else {
    rebuild.stylesXml = NewStylesXml(StandInMarkup(missing, layout, layoutName, "", kind), VersionOf(contentXml));
  }
  rebuild.fixes = Fixes(missing, layout);
  return rebuild;
}

}  // namespace tessary
