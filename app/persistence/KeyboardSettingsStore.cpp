// The keyboard's settings: the refresh after the keyboard changed them, and its quick actions.

#include "app/persistence/KeyboardSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

namespace orvale {

using namespace settings_detail;
namespace K = Constants::Keys;

void KeyboardSettingsStore::saveKeyboardQuickActions() { s_.store(keyString(K::keyboardQuickActions), jsonData(keyboardQuickActions.get())); }

void KeyboardSettingsStore::loadKeyboardSettings() {
  // Without a defaults suite there is nothing to read, so the members keep the values they have.
  if (!s_.defaults_) return;
  auto refreshBool = [this](platform::Published<bool>& setting, std::string_view k) {
    auto read = s_.storedValue(keyString(k));
    // A missing value or one that is not a boolean leaves the setting alone. An equal value is
    // skipped too, so assignLoaded runs only for a real change, and it gets the raw read along
    // with the new value.
    if (read && read->isBool() && *read->asBool() != setting.get()) s_.assignLoaded(setting, *read->asBool(), keyString(k), read);
  };
  auto refreshAction = [this](platform::Published<ProgrammableButtonAction>& setting, std::string_view k) {
    auto read = s_.storedValue(keyString(k));
    if (!read || !read->isString()) return;
    // The action is stored as the text of its raw value. Text that matches no action gives an
    // empty result, and the current action stays.
    if (auto a = platform::fromRawValue<ProgrammableButtonAction>(*read->asString()); a && *a != setting.get())
      s_.assignLoaded(setting, *a, keyString(k), read);
  };
  refreshBool(keyboardShowOrvaleBar, K::keyboardShowOrvaleBar);
  refreshBool(keyboardShowPredictionRow, K::keyboardShowPredictionRow);
  refreshAction(keyboardProgrammableAction, K::keyboardProgrammableAction);
  refreshBool(keyboardShowProgrammableNextToReturn, K::keyboardShowProgrammableNextToReturn);
  refreshAction(keyboardReturnProgrammableAction, K::keyboardReturnProgrammableAction);
}

}  // namespace orvale
