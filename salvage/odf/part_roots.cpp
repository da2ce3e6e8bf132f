// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/odf/part_roots.h"

#include <utility>

namespace tessary {
namespace {

constexpr std::pair<std::string_view, std::string_view> kRoots[] = {
    {"content.xml", "office:document-content"},
    {"styles.xml", "office:document-styles"},
    {"meta.xml", "office:document-meta"},
    {"settings.xml", "office:document-settings"},
};

// The prefixes OpenDocument's writers give its namespaces and those they use
// beside them.
constexpr std::pair<std::string_view, std::string_view> kNamespaces[] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"xlink", "http://www.w3.org/1999/xlink"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
    {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    {"presentation", "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
    {"chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
    {"dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
    {"math", "http://www.w3.org/1998/Math/MathML"},
    {"form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"},
    {"script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
    {"config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0"},
    {"smil", "urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0"},
    {"anim", "urn:oasis:names:tc:opendocument:xmlns:animation:1.0"},
    {"of", "urn:oasis:names:tc:opendocument:xmlns:of:1.2"},
    {"ooo", "http://openoffice.org/2004/office"},
    {"ooow", "http://openoffice.org/2004/writer"},
    {"oooc", "http://openoffice.org/2004/calc"},
    {"dom", "http://www.w3.org/2001/xml-events"},
    {"xforms", "http://www.w3.org/2002/xforms"},
    {"xsd", "http://www.w3.org/2001/XMLSchema"},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
    {"rpt", "http://openoffice.org/2005/report"},
    {"xhtml", "http://www.w3.org/1999/xhtml"},
    {"grddl", "http://www.w3.org/2003/g/data-view#"},
    {"officeooo", "http://openoffice.org/2009/office"},
    {"tableooo", "http://openoffice.org/2009/table"},
    {"drawooo", "http://openoffice.org/2010/draw"},
    {"chartooo", "http://openoffice.org/2010/chart"},
    {"calcext", "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"},
    {"loext", "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"},
    {"field", "urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0"},
    {"formx", "urn:openoffice:names:experimental:ooxml-odf-interop:xmlns:form:1.0"},
    {"css3t", "http://www.w3.org/TR/css3-text/"},
};

// Whether `body` names something with `prefix`: "<prefix:", " prefix:" or
// "/prefix:" (an end tag).
bool UsesPrefix(std::string_view body, std::string_view prefix) {
  const std::string name = std::string(prefix) + ":";
  for (std::size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
    const char before = at == 0 ? '<' : body[at - 1];
    if (before == '<' || before == '/' || before == ' ' || before == '\t' || before == '\n' || before == '\r')
      return true;
  }
  return false;
}

}  // namespace

std::string RebuiltRootStartTag(std::string_view partPath, std::string_view body, std::string_view version) {
  for (const auto& [path, root] : kRoots) {
    if (partPath != path) continue;
    std::string tag = "<" + std::string(root);
    for (const auto& [prefix, uri] : kNamespaces)
      if (prefix == "office" || UsesPrefix(body, prefix))
        tag += " xmlns:" + std::string(prefix) + "=\"" + std::string(uri) + "\"";
    if (!version.empty()) tag += " office:version=\"" + std::string(version) + "\"";
    return tag + ">";
  }
  return {};
}

}  // namespace tessary
