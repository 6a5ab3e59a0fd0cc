#pragma once
// The keyboard's part of the app's settings: what the keyboard shows (the app's bar, the
// prediction row, the programmable buttons), swipe typing and the keyboard's quick actions.
// The keyboard process reads and writes the same keys; `loadKeyboardSettings` takes its
// changes in. Part of SharedSettings, which binds every member to its key in the app-group
// suite and announces each change as its own; a file that needs only these settings includes
// this header beside SharedSettings.h.
//
// Main thread only, like the settings that own it.

#include "core/models/ProgrammableButtonAction.h"
#include "core/models/QuickAction.h"
#include "platform/Published.h"

#include <vector>

namespace orvale {

class SharedSettings;

class KeyboardSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  KeyboardSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  KeyboardSettingsStore(const KeyboardSettingsStore&) = delete;
  KeyboardSettingsStore& operator=(const KeyboardSettingsStore&) = delete;

  platform::Published<bool> swipeTypingEnabled{owner_, true};
  platform::Published<bool> keyboardShowOrvaleBar{owner_, true};
  platform::Published<bool> keyboardShowPredictionRow{owner_, true};
  platform::Published<ProgrammableButtonAction> keyboardProgrammableAction{owner_, ProgrammableButtonAction::aiSparkles};
  platform::Published<bool> keyboardShowProgrammableNextToReturn{owner_, false};
  platform::Published<ProgrammableButtonAction> keyboardReturnProgrammableAction{owner_, ProgrammableButtonAction::transcribe};
  platform::Published<bool> keyboardQuickSuggestionsEnabled{owner_, false};
  platform::Published<std::vector<QuickAction>> keyboardQuickActions{owner_, {}};

  // Takes in what the keyboard changed: the bar, the prediction row and the two buttons.
  void loadKeyboardSettings();
  void saveKeyboardQuickActions();
};

}  // namespace orvale
