#pragma once
// The full-screen card the app shows while it serves an action asked for from the keyboard:
// what the action is, its state, a live transcript while dictating, an error line, and after
// a few seconds a way to cancel. It only shows the handler's published state; its one call is
// cancelling the current action. The dimmed area around the card takes every tap.

#include "core/models/KeyboardAction.h"
#include "platform/ui/Runtime.h"

#include <string>
#include <string_view>

namespace orvale {

class KeyboardActionHandler;

struct KeyboardActionOverlay {
  static constexpr double kCancelDelaySeconds = 3.0;
  static constexpr std::size_t kEditExcerptCharacters = 30;

  KeyboardActionHandler* handler = nullptr;

  // "Editing: "…"" with the text's first 30 characters and the three dots, always.
  static std::string editExcerpt(std::string_view originalText);
  // The states in which an action can still be cancelled.
  static bool isLive(KeyboardActionStatus status);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
