// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tessary {

// Every user message of the application goes through here. Tests install a
// hook that answers instead of a person; it may be called from a worker.
using MessageHook = std::function<int(QWidget* owner, const QString& html, int style)>;

// Returns the previous hook; an empty hook restores the real box.
MessageHook SetMessageHook(MessageHook hook);

// Shows HtmlMessageBox (or asks the hook) and returns the answer. Callable
// from any thread; a worker waits for the answer.
int ShowMessageBox(QWidget* owner, const QString& html, int style);

// Shows the box (or tells the hook) without waiting for it to be closed.
void ShowMessageBoxLater(QWidget* owner, const QString& html, int style);

}  // namespace tessary
