// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>


namespace tessary {

// content.xml, styles.xml, meta.xml, settings.xml, META-INF\manifest.xml
// and SVG pictures: the XML parts that can be mended when they come out cut
// or damaged.
bool IsRepairableXmlPart(const std::string& memberPath);

// Keeps the longest well-formed beginning of `xml`, up to its last complete
// tag, and closes every element still open. Nullopt when not even the root
// element's start tag survives.
std::optional<std::string> CloseCutXml(std::string_view xml);

// The size CloseCutXml's result has, without making it.
std::optional<std::size_t> CloseCutXmlSize(std::string_view xml);

// Whether the part `memberPath` names starts with the root element it must
// have, declaring only namespaces that are plausible (see XmlPlausibility).
// A part whose root damage changed makes LibreOffice refuse the whole file,
// where a lost part is stood in for. Other members pass.
bool HasItsOwnRoot(const std::string& memberPath, std::string_view xml);

// Whether `candidate` is the better reading of the part: it has its own root
// where `other` has not, or keeps a longer well-formed beginning, or the same
// and is whole where `other` is not.
bool KeepsMoreXml(const std::string& memberPath, std::string_view candidate, std::string_view other);

// Mends a part held in memory into its longest well-formed beginning with
// every open element closed (unchanged when it was well-formed already);
// false, with `xml` left as it was, when it cannot be made well-formed.
bool MendXmlPart(std::string& xml);

}  // namespace tessary
