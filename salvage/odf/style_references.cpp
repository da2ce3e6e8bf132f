// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/style_references.h"

#include <optional>
#include <vector>

#include "salvage/odf/odf_namespaces.h"
#include "salvage/xml/xml_elements.h"

namespace tessary {
namespace {

using namespace odf_ns;

// An attribute that names a style, the element it stands on (any, when
// empty) and the family it names there. The first row that fits decides.
struct Reference {
  std::string attribute;
  std::string element;
  std::string_view family;
};

// For draw:style-name the rows tied to one element stand before the row for any element, so on a
// draw:page it names a drawing-page style and on a draw:frame it falls through to graphic. The
// text and table style names have no such last row: on an element not listed here they are not
// collected.
const std::vector<Reference>& References() {
  static const std::vector<Reference> kReferences = {
      {XmlName(kDraw, "master-page-name"), "", kMasterPageFamily},
      {XmlName(kStyle, "master-page-name"), "", kMasterPageFamily},
      {XmlName(kStyle, "page-layout-name"), "", kPageLayoutFamily},
      {XmlName(kDraw, "style-name"), XmlName(kDraw, "page"), "drawing-page"},
      {XmlName(kDraw, "style-name"), XmlName(kStyle, "master-page"), "drawing-page"},
      {XmlName(kDraw, "style-name"), "", "graphic"},
      {XmlName(kPresentation, "style-name"), "", "presentation"},
      {XmlName(kDraw, "text-style-name"), "", "paragraph"},
      {XmlName(kText, "style-name"), XmlName(kText, "p"), "paragraph"},
      {XmlName(kText, "style-name"), XmlName(kText, "h"), "paragraph"},
      {XmlName(kText, "style-name"), XmlName(kText, "span"), "text"},
      {XmlName(kText, "style-name"), XmlName(kText, "list"), kListFamily},
      {XmlName(kTable, "style-name"), XmlName(kTable, "table"), "table"},
      {XmlName(kTable, "style-name"), XmlName(kTable, "table-column"), "table-column"},
      {XmlName(kTable, "style-name"), XmlName(kTable, "table-row"), "table-row"},
      {XmlName(kTable, "style-name"), XmlName(kTable, "table-cell"), "table-cell"},
      {XmlName(kTable, "style-name"), XmlName(kTable, "covered-table-cell"), "table-cell"},
  };
  return kReferences;
}

// The style an element defines, if it defines one.
std::optional<StyleKey> Defined(const XmlStartTag& tag) {
  static const std::string kStyleElement = XmlName(kStyle, "style"), kListStyle = XmlName(kText, "list-style"),
                           kMasterPage = XmlName(kStyle, "master-page"), kPageLayout = XmlName(kStyle, "page-layout"),
                           kName = XmlName(kStyle, "name"), kFamily = XmlName(kStyle, "family");
  // Without a style:name nothing can refer to the element, so it defines nothing, whatever its
  // kind.
  const char* name = tag.Attribute(kName);
  if (!name) return std::nullopt;
  if (tag.name == kStyleElement) {
    // One name may occur in several families, so a style:style without a family has no usable key.
    // The kinds below each have a fixed family instead.
    const char* family = tag.Attribute(kFamily);
    return family ? std::optional(StyleKey{family, name}) : std::nullopt;
  }
  if (tag.name == kListStyle) return StyleKey{std::string(kListFamily), name};
  if (tag.name == kMasterPage) return StyleKey{std::string(kMasterPageFamily), name};
  if (tag.name == kPageLayout) return StyleKey{std::string(kPageLayoutFamily), name};
  return std::nullopt;
}

// Records one reference; an empty name refers to no style and is dropped. An entry can change from
// Common to Automatic but not back, so the order in which the references are met does not matter.
void AddNamed(StyleNames& names, StyleKey key, StylePlace place) {
  if (key.name.empty()) return;
  auto [at, added] = names.named.emplace(std::move(key), place);
  // A style both kinds of user name must be where both find it.
  if (!added && place == StylePlace::Automatic) at->second = place;
}

void AddReferences(const XmlStartTag& tag, bool inMasterStyles, StyleNames& names) {
  static const std::string kStyleElement = XmlName(kStyle, "style"), kParent = XmlName(kStyle, "parent-style-name"),
                           kFamily = XmlName(kStyle, "family");
  const StylePlace place = inMasterStyles ? StylePlace::Automatic : StylePlace::Common;
  // Attributes an earlier row has settled. Without this, a draw:page would ask for its style a
  // second time as graphic. The views point into the static table, which outlives them.
  std::set<std::string_view> seen;
  for (const Reference& reference : References()) {
    if (!reference.element.empty() && reference.element != tag.name) continue;
    if (seen.count(reference.attribute)) continue;
    const char* value = tag.Attribute(reference.attribute);
    if (!value) continue;
    seen.insert(reference.attribute);
    AddNamed(names, {std::string(reference.family), value}, place);
  }
  // A parent is always a common style, of its child's family.
  if (tag.name == kStyleElement)
    if (const char* parent = tag.Attribute(kParent); parent && tag.Attribute(kFamily))
      AddNamed(names, {tag.Attribute(kFamily), parent}, StylePlace::Common);
}

}  // namespace

// Adds to what `names` already holds, so calls for several parts build up one result. A style may
// be named before it is defined: nothing is compared until both sets are complete.
void CollectStyleNames(std::string_view partXml, StyleNames& names) {
  static const std::string kMasterStyles = XmlName(kOffice, "master-styles");
  // The depth of the open office:master-styles element, or -1 outside one.
  int masterStylesDepth = -1;
  XmlWalk walk;
  walk.onStart = [&](const XmlStartTag& tag) {
    if (tag.name == kMasterStyles && masterStylesDepth < 0) masterStylesDepth = tag.depth;
    if (auto key = Defined(tag)) names.defined.insert(std::move(*key));
    AddReferences(tag, masterStylesDepth >= 0, names);
  };
  walk.onEnd = [&](const XmlEndTag& tag) {
    // Elements within the master styles lie deeper, so only the end of office:master-styles itself
    // matches and resets the depth.
    if (tag.depth == masterStylesDepth) masterStylesDepth = -1;
  };
  WalkXmlElements(partXml, walk);
}

}  // namespace tessary
