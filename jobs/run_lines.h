// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace tessary {

// The lines that close each file's and each run's log lines.
inline const std::string kAsteriskLine = std::string(85, '*') + "\r\n";
inline const std::string kUnderscoreLine = std::string(64, '_') + "\r\n\r\n";

}  // namespace tessary
