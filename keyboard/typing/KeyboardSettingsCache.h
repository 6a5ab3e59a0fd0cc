#pragma once
// What a key reads from the app group, kept in memory: the typing settings and what autocorrect
// leaves alone (the personal dictionary and the refused corrections). Each is loaded again only
// when the suite's file may have changed since (a write of this process or of the app, as the
// file's data version says), so a key costs one version check instead of reads of the suite,
// and a change the app makes is seen at the next key as before. Safe to use from any thread.

#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "platform/Mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvale::platform {
class UserDefaultsChanges;
}

namespace orvale::keyboard {

class KeyboardSettingsCache {
public:
  // Told the spoken language of the first snapshot and of every later one that names another,
  // so that its dictionaries load before the words typed in it need them. It must not block.
  using LanguageChanged = std::function<void(const std::string& language)>;

  explicit KeyboardSettingsCache(LanguageChanged languageChanged = {});
  ~KeyboardSettingsCache();
  KeyboardSettingsCache(const KeyboardSettingsCache&) = delete;
  KeyboardSettingsCache& operator=(const KeyboardSettingsCache&) = delete;

  // The snapshot of `suite` (null: the defaults), loaded when it changed or is another suite.
  std::shared_ptr<const KeyboardSettings> current(const platform::UserDefaults* suite) const;
  // The personal dictionary and refused corrections of `suite` (null: none), loaded likewise.
  std::shared_ptr<const AutocorrectExclusions> exclusions(const platform::UserDefaults* suite) const;

private:
  // Under the mutex: forgets what was loaded when `suite` is another one or its file changed.
  void dropStale(const platform::UserDefaults* suite) const ORVALE_REQUIRES(mutex_);

  LanguageChanged languageChanged_;
  mutable platform::Mutex mutex_;
  mutable const platform::UserDefaults* suite_ ORVALE_GUARDED_BY(mutex_) = nullptr;
  mutable std::unique_ptr<platform::UserDefaultsChanges> changes_ ORVALE_GUARDED_BY(mutex_);  // on suite_'s file
  mutable std::optional<std::int64_t> version_ ORVALE_GUARDED_BY(mutex_);
  mutable bool watched_ ORVALE_GUARDED_BY(mutex_) = false;  // suite_ is the suite the members above follow
  mutable std::shared_ptr<const KeyboardSettings> snapshot_ ORVALE_GUARDED_BY(mutex_);
  // The spoken language of the last snapshot loaded.
  mutable std::optional<std::string> lastLanguage_ ORVALE_GUARDED_BY(mutex_);
  mutable std::shared_ptr<const AutocorrectExclusions> exclusions_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::keyboard
