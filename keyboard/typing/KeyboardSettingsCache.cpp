#include "keyboard/typing/KeyboardSettingsCache.h"

#include "platform/InputStageTimer.h"
#include "platform/UserDefaults.h"
#include "platform/UserDefaultsChanges.h"

namespace orvale::keyboard {

KeyboardSettingsCache::KeyboardSettingsCache(LanguageChanged languageChanged)
    : languageChanged_(std::move(languageChanged)) {}

KeyboardSettingsCache::~KeyboardSettingsCache() = default;

std::shared_ptr<const KeyboardSettings> KeyboardSettingsCache::current(const platform::UserDefaults* suite) const {
  platform::InputStageScope stage(platform::InputStage::settings);
  std::shared_ptr<const KeyboardSettings> snapshot;
  std::optional<std::string> newLanguage;
  {
    std::lock_guard lock(mutex_);
    if (suite != suite_) {
      changes_.reset();
      version_.reset();
      try {
        if (suite) changes_ = std::make_unique<platform::UserDefaultsChanges>(suite->file());
      } catch (const std::exception&) {
        // without a watch the suite is read whole at every use, as without the cache
      }
    }
    std::optional<std::int64_t> version;
    try {
      if (changes_) version = changes_->version();
    } catch (const std::exception&) {
    }
    const bool fresh = snapshot_ && suite == suite_ && (!suite || (version && version == version_));
    if (!fresh) {
      // The version is taken before the load: a write while it reads makes the next use load again.
      auto loaded = std::make_shared<const KeyboardSettings>(KeyboardSettings::load(suite));
      if (!snapshot_ || snapshot_->spokenLanguage != loaded->spokenLanguage) newLanguage = loaded->spokenLanguage;
      snapshot_ = std::move(loaded);
      suite_ = suite;
      version_ = version;
    }
    snapshot = snapshot_;
  }
  if (newLanguage && languageChanged_) {
    try {
      languageChanged_(*newLanguage);
    } catch (...) {
      // its dictionaries then load when first asked for, as before
    }
  }
  return snapshot;
}

}  // namespace orvale::keyboard
