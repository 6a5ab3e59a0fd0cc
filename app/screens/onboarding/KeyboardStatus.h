#pragma once
// Whether the custom keyboard is enabled and has Full Access, as the onboarding pager reads it:
// the system's keyboard list, then what the keyboard itself reported in the app group.

namespace orvale {

namespace platform {
class UserDefaults;
}

struct KeyboardStatus {
  bool isKeyboardEnabled = false;
  bool isFullAccessEnabled = false;
  bool operator==(const KeyboardStatus&) const = default;
};

// `standard` holds "AppleKeyboards" (the keyboard counts only when its bundle id is listed
// exactly, and a list holding anything but strings counts as none); `appGroup` (none when the
// suite cannot be opened) the keyboard's own "keyboardIsActive" and "keyboardHasFullAccess".
KeyboardStatus checkKeyboardStatus(const platform::UserDefaults* standard, const platform::UserDefaults* appGroup);

}  // namespace orvale
