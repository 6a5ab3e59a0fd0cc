#pragma once
// The space bar types a space on release. Held for 0.5 s in a field that has text, it turns
// into a trackpad (cursor mode): sliding moves the insertion point and the release types
// nothing.

#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale::platform {
class TextDocumentProxy;
}

namespace orvale::keyboard {

struct SpaceBar {
  std::function<void()> action;
  std::weak_ptr<platform::TextDocumentProxy> textDocumentProxy;
  std::shared_ptr<const TypingServices> services;

  static constexpr double kCursorModeDelay = 0.5;

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
