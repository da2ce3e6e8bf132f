// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/message_box.h"

#include <mutex>

#include "controls/html_message_box.h"

namespace tessary {
namespace {

std::mutex hookMutex;
MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

MessageHook CurrentHook() {
  std::lock_guard lock(hookMutex);
  return Hook();
}

}  // namespace

MessageHook SetMessageHook(MessageHook hook) {
  std::lock_guard lock(hookMutex);
  std::swap(Hook(), hook);
  return hook;
}

int ShowMessageBox(QWidget* owner, const QString& html, int style) {
  if (MessageHook hook = CurrentHook()) return hook(owner, html, style);
  return HtmlMessageBox::show(owner, html, style);
}

void ShowMessageBoxLater(QWidget* owner, const QString& html, int style) {
  if (MessageHook hook = CurrentHook())
    hook(owner, html, style);
  else
    HtmlMessageBox::open(owner, html, style);
}

}  // namespace tessary
