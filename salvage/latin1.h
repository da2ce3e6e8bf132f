#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Member names are 8-bit: each byte is widened to the character of the same
// value (ISO-8859-1) and kept as UTF-8, so narrowing gives back the bytes.
std::string WidenLatin1(std::string_view bytes);

// The reverse; characters above U+00FF become '?'. Invalid UTF-8 bytes are
// kept as they are.
std::string NarrowLatin1(std::string_view utf8);

}  // namespace tessary
