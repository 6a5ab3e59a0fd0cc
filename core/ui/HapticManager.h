#pragma once
// The screens' general-purpose haptic feedback: taps, outcomes and selection changes. Always
// on. Each call makes one feedback of the UI layer's haptics (recorded in tests).

namespace orvale {

struct HapticManager {
  HapticManager() = delete;
  static void lightTap();
  static void mediumTap();
  static void heavyTap();
  static void success();
  static void warning();
  static void error();
  static void selection();
};

}  // namespace orvale
