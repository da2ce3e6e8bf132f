// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>

#include "platform/posix_io.h"

namespace tessary {

// The per-user private folder that holds the work area and scratch files:
// $TMPDIR (else /tmp) + "/tessary-<uid>", created with mode 0700. Refused
// (nullopt) when it is a link, not a folder, or owned by another user.
std::optional<std::string> PrivateFolder();

}  // namespace tessary
