// The quick actions: a switch and one JSON list under their keys.

#include "app/persistence/QuickActionSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

#include <algorithm>

namespace orvale {

using namespace settings_detail;

void QuickActionSettingsStore::bind() {
  s_.bind<bool>(quickSuggestionsEnabled, keyString(kQuickSuggestionsEnabled), [](const bool& b) { return std::optional(PropertyListValue(b)); },
                true);
  s_.bind<std::vector<QuickAction>>(quickActions, keyString(kQuickActions),
                                    [](const std::vector<QuickAction>& v) { return std::optional(jsonData(v)); }, true);
}

// Without a suite the members keep the values they were built with. A key that was never written
// has the same result, so the switch stays on until a stored value says otherwise.
void QuickActionSettingsStore::load() {
  if (!s_.defaults_) return;
  if (auto read = s_.storedValue(keyString(kQuickSuggestionsEnabled))) {
    // Reached only when something is stored under the key. If it can't be read as a boolean, the
    // throw leaves `enabled` false and the switch loads as off, not as the member's default.
    bool enabled = false;
    try {
      enabled = s_.defaults_->boolForKey(keyString(kQuickSuggestionsEnabled));
    } catch (const platform::UserDefaultsError&) {
    }
    s_.assignLoaded(quickSuggestionsEnabled, enabled, keyString(kQuickSuggestionsEnabled), read);
  }
  if (auto loaded = s_.loadList<QuickAction>(keyString(kQuickActions)))
    s_.assignLoaded(quickActions, std::move(loaded->elements), loaded->guard);
}

void QuickActionSettingsStore::saveQuickActions() {
  s_.store(keyString(kQuickActions), jsonData(quickActions.get()));
  s_.syncToiCloud();
}

std::vector<QuickAction> QuickActionSettingsStore::enabledQuickActions() const {
  std::vector<QuickAction> out;
  std::copy_if(quickActions->begin(), quickActions->end(), std::back_inserter(out), [](const QuickAction& a) { return a.isEnabled; });
  // Sorting the copy leaves the stored list as it is. Actions with equal `order` keep their list
  // order: A 2, B 1, C 1 comes out as B, C, A.
  std::stable_sort(out.begin(), out.end(), [](const QuickAction& a, const QuickAction& b) { return a.order < b.order; });
  return out;
}

}  // namespace orvale
