#pragma once
// The four full-keyboard wheel sheets of the voice face: translation language, conversation
// context, Power Mode and the app a new Tethra session returns to. A picker changes nothing
// itself: it reports the confirmed choice or the cancel; a confirm that matches nothing keeps
// the sheet open.

#include "core/models/Language.h"
#include "keyboard/KeyboardContext.h"
#include "keyboard/KeyboardPowerMode.h"
#include "keyboard/KeyboardTethraApp.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <vector>

namespace orvale::keyboard {

struct TranslationWheelPicker {
  bool isTranslationEnabled = false;
  Language selectedLanguage = Language::spanish;
  std::function<void(bool, std::optional<Language>)> onSelect;
  std::function<void()> onCancel;
  std::string initialSelection() const;
  ui::Node body(ui::Context& ctx) const;
};

struct ContextWheelPicker {
  std::vector<KeyboardContext> contexts;
  std::optional<platform::UUID> activeContextId;
  std::function<void(std::optional<KeyboardContext>)> onSelect;
  std::function<void()> onCancel;
  std::string initialSelection() const;
  ui::Node body(ui::Context& ctx) const;
};

struct PowerModeWheelPicker {
  std::vector<KeyboardPowerMode> powerModes;
  std::function<void(KeyboardPowerMode)> onSelect;
  std::function<void()> onCancel;
  std::string initialSelection() const;
  ui::Node body(ui::Context& ctx) const;
};

struct TethraAppPicker {
  std::vector<KeyboardTethraApp> apps;
  std::function<void(KeyboardTethraApp)> onSelect;
  std::function<void()> onCancel;
  std::string initialSelection() const;
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale::keyboard
