#pragma once
// The keyboard's everyday settings, shown in place of the keys: the speech provider and the
// spoken language, the typing aids, and the keyboard's size, toolbar, prediction row and
// programmable buttons. Every change goes at once into the typing face's settings snapshot
// and is saved at once (then a click); three rows also have the keyboard's height
// recomputed. It also shows a running Tethra session, leads to the missed-correction report
// and opens the app's settings.

#include "keyboard/typing/KeyboardSettings.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvale::keyboard {

class KeyboardViewModel;

struct QuickSettingsPopover {
  ui::Binding<KeyboardSettings> settings;
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::function<void()> onDismiss;
  std::function<void()> refreshHeight;  // the host's height recomputation; may be empty
  // The parent's timers: what runs after the popover closed must not go with it.
  ui::Timers parentTimers;
  std::shared_ptr<const TypingServices> services;

  using Options = std::vector<std::pair<std::string, std::string>>;  // id, label

  static constexpr double kSizeRefreshDelay = 0.05;
  static constexpr double kReportDelay = 0.1;

  // The "Provider" row's options from the app group's "configuredProviderIds": the known ids
  // in their stored order (repeats kept), or OpenAI alone.
  static Options providerOptions(const platform::UserDefaults* suite);
  static const Options& spokenLanguageOptions();

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
