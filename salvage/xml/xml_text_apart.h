// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// Text kept apart: the character data of an XML part's known stretches after
// damage, whose words are still the document's though where they stood is
// lost, shown at the end of the document's body.

// The character data the known stretches show: between the end of a tag and
// the start of the next, and at a stretch's ends where a tag's start or end
// shows which side of it is text, less the words the damage cut into. A
// stretch with no tag mark in it may as well lie in an attribute value:
// nothing of it is taken, nor anything after the end tag of `root`.
std::vector<std::string_view> TextRuns(const std::vector<std::string_view>& stretches, const std::string& root);

// The body container (office:drawing, office:text, ...) whose end tag
// `recovered` or else the stretches show; empty when none does.
std::string BodyContainerNamed(std::string_view recovered, const std::vector<std::string_view>& stretches);

// The master page the last page in `xml` names, so that pages added after it
// look as it does; empty when none is named.
std::string LastMasterPage(std::string_view xml);

// One run as a paragraph.
std::string TextParagraph(std::string_view run);

// The markup that shows `runs` at the end of the body `container`: a
// paragraph each, in the body of a text document, in a frame on pages of
// their own ("Recovered text 1", ...) in a drawing or presentation, in a
// table of its own ("Recovered text") in a spreadsheet.
std::string TextApartBlock(const std::string& container, const std::vector<std::string_view>& runs,
                           const std::string& masterPage);

}  // namespace tessary
