#pragma once
// Softer feedback for the keyboard, switched by the app-group flag "keyboardHapticFeedback"
// (absent or not a Boolean means on). The flag is read anew on every call, so a change made by
// the other process applies to the next one.

#include "platform/store/Containers.h"

#include <optional>

namespace orvale {

struct KeyboardHaptics {
  KeyboardHaptics() = delete;
  static constexpr const char* settingKey = "keyboardHapticFeedback";

  static void lightTap();
  static void mediumTap();
  static void heavyTap();
  static void success();
  static void warning();
  static void error();
  static void selection();
  // The keyboard's click sounds: 1519 (light) and 1520 (firmer).
  static constexpr int lightSoundID = 1519;
  static constexpr int firmSoundID = 1520;
  static void systemSound(int soundID);

  // The container whose app-group defaults hold the flag (the process's own unless set).
  static void setContainerPaths(std::optional<platform::ContainerPaths> paths);
  static bool isEnabled();
};

}  // namespace orvale
