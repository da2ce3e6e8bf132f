// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>

class QWidget;

namespace tessary {

// Runs `work` on a thread of its own and returns when it is done. Meanwhile
// this thread goes on handling events, so the window repaints, and shows that
// it is busy: the wait cursor, and `window` disabled so that no command
// starts in between.
void RunWhileBusy(QWidget* window, const std::function<void()>& work);

}  // namespace tessary
