// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string_view>
#include <utility>

namespace tessary {

// The namespaces the style and page parts of a package use, named after their usual prefix.
namespace odf_ns {
// Holds namespace URIs as compile-time constants and maps the usual prefixes to them. The
// constants come first because the table below reuses them for its matching rows, so a URI named
// here is spelled once. UsualNamespace scans that table and returns a view of static text, which
// stays valid for the whole run. XML compares namespace names character by character, so a changed
// letter, case or version makes a different namespace.
inline constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr std::string_view kStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
inline constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
// The URI says drawing although the usual prefix is draw.
inline constexpr std::string_view kDraw = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
// OpenDocument's own URI for attributes modelled on XSL-FO, not the W3C namespace of XSL-FO
// itself.
inline constexpr std::string_view kFo = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
// Likewise not the W3C namespace that a standalone SVG picture declares.
inline constexpr std::string_view kSvg = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";
inline constexpr std::string_view kPresentation = "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0";
inline constexpr std::string_view kConfig = "urn:oasis:names:tc:opendocument:xmlns:config:1.0";
// The prefixes every writer of OpenDocument gives its namespaces and the
// others it uses beside them.
inline constexpr std::pair<std::string_view, std::string_view> kUsualPrefixes[] = {
    {"office", kOffice},
    {"style", kStyle},
    {"text", kText},
    {"table", kTable},
    {"draw", kDraw},
    {"fo", kFo},
    {"xlink", "http://www.w3.org/1999/xlink"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
    {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    {"presentation", kPresentation},
    {"svg", kSvg},
    {"chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
    {"dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
    {"math", "http://www.w3.org/1998/Math/MathML"},
    {"form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"},
    {"script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
    {"config", kConfig},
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

// The namespace `prefix` names by that convention; empty for another prefix.
constexpr std::string_view UsualNamespace(std::string_view prefix) {
  // A linear scan with an exact, case-sensitive match: "draw" gives kDraw, "Draw" gives nothing.
  // The answer rests on convention alone, as XML lets a document bind the same prefix to another
  // URI.
  for (const auto& [usual, uri] : kUsualPrefixes)
    if (usual == prefix) return uri;
  // No row holds an empty URI, so an empty result cannot be confused with a found one.
  return {};
}
}  // namespace odf_ns

}  // namespace tessary
