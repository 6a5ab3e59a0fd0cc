#pragma once
// The small controls of the voice face: the arch's mode buttons, Enter and Clear beside the
// main button and the capsule buttons of its corners.

#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>

namespace orvale::keyboard {

struct ArchModeButton {
  std::string icon;  // an emoji (drawn as text) or a symbol name
  std::string label;
  bool isActive = false;
  ui::Color accentColor;
  std::function<void()> action;
  // Fewer than three characters is an emoji or a short text, drawn as text.
  static bool drawsIconAsText(const std::string& icon);
  ui::Node body(ui::Context&) const;
};

struct EnterButton {
  std::optional<int> returnKeyType;
  std::function<void()> action;
  // Go, join, route, search, send and done finish the input: a green arrow.
  static bool isActionReturnKey(std::optional<int> type);
  ui::Node body(ui::Context&) const;
};

struct ClearButton {
  std::function<void()> action;
  ui::Node body(ui::Context&) const;
};

struct KeyboardSwitchButton {
  std::function<void()> action;
  ui::Node body(ui::Context&) const;
};

struct InsertLastButton {
  std::function<void()> action;
  ui::Node body(ui::Context&) const;
};

struct PendingBadge {
  int count = 0;
  std::function<void()> action;
  ui::Node body(ui::Context&) const;
};

struct TethraCornerButton {
  std::function<void()> action;
  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
