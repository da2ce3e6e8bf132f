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

}  // namespace

MessageHook SetMessageHook(MessageHook hook) {
  std::lock_guard lock(hookMutex);
  std::swap(Hook(), hook);
  return hook;
}

int ShowMessageBox(QWidget* owner, const QString& html, int style) {
  MessageHook hook;
  {
    std::lock_guard lock(hookMutex);
    hook = Hook();
  }
  if (hook) return hook(owner, html, style);
  return HtmlMessageBox::show(owner, html, style);
}

}  // namespace tessary
