// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Each byte widened to the character of the same value (ISO-8859-1), as
// UTF-8: how a member name that is not UTF-8 is shown.
std::string WidenLatin1(std::string_view bytes);

}  // namespace tessary
