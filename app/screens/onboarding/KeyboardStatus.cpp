/*
 * Folds two defaults stores into one pair of flags and writes to neither; a null store leaves its
 * share of the flags false.
 */
#include "app/screens/onboarding/KeyboardStatus.h"

#include "core/Constants.h"
#include "platform/store/UserDefaults.h"

namespace orvale {

KeyboardStatus checkKeyboardStatus(const platform::UserDefaults* standard, const platform::UserDefaults* appGroup) {
  KeyboardStatus status;
  if (standard != nullptr)
    if (auto list = standard->arrayForKey("AppleKeyboards")) {
      bool allStrings = true, listed = false;
      for (const auto& item : *list) {
        const std::string* id = item.asString();
        // One entry that is not a string voids the whole list, even if the bundle id came before
        // it.
        if (id == nullptr) {
          allStrings = false;
          break;
        }
        if (*id == Constants::keyboardBundleID) listed = true;
      }
      status.isKeyboardEnabled = allStrings && listed;
    }
  if (appGroup == nullptr) return status;
  // This can only raise the flag: a false here leaves a true from the system list standing.
  if (appGroup->boolForKey(std::string(Constants::KeyboardKeys::keyboardIsActive))) status.isKeyboardEnabled = true;
  status.isFullAccessEnabled = appGroup->boolForKey(std::string(Constants::KeyboardKeys::keyboardHasFullAccess));
  return status;
}

}  // namespace orvale
