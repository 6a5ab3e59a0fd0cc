#include "keyboard/typing/KeyboardSettingsCache.h"

#include "platform/InputStageTimer.h"
#include "platform/Mutex.h"
#include "platform/store/UserDefaults.h"
#include "platform/store/UserDefaultsChanges.h"

namespace orvale::keyboard {

KeyboardSettingsCache::KeyboardSettingsCache(LanguageChanged languageChanged)
    : languageChanged_(std::move(languageChanged)) {}

KeyboardSettingsCache::~KeyboardSettingsCache() = default;

void KeyboardSettingsCache::dropStale(const platform::UserDefaults* suite) const {
  if (suite != suite_ || !watched_) {
    changes_.reset();
    version_.reset();
    snapshot_.reset();
    exclusions_.reset();
    try {
      if (suite) changes_ = std::make_unique<platform::UserDefaultsChanges>(suite->file());
    } catch (const std::exception&) {
      // without a watch the suite is read whole at every use, as without the cache
    }
    suite_ = suite;
    watched_ = true;
  }
  std::optional<std::int64_t> version;
  try {
    if (changes_) version = changes_->version();
  } catch (const std::exception&) {
  }
  // The version is taken before a load: a write while it reads makes the next use load again.
  if (suite && (!version || version != version_)) {
    snapshot_.reset();
    exclusions_.reset();
  }
  version_ = version;
}

std::shared_ptr<const KeyboardSettings> KeyboardSettingsCache::current(const platform::UserDefaults* suite) const {
  platform::InputStageScope stage(platform::InputStage::settings);
  std::shared_ptr<const KeyboardSettings> snapshot;
  std::optional<std::string> newLanguage;
  {
    platform::MutexLock lock(mutex_);
    dropStale(suite);
    if (!snapshot_) {
      snapshot_ = std::make_shared<const KeyboardSettings>(KeyboardSettings::load(suite));
      if (lastLanguage_ != snapshot_->spokenLanguage) newLanguage = snapshot_->spokenLanguage;
      lastLanguage_ = snapshot_->spokenLanguage;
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

std::shared_ptr<const AutocorrectExclusions> KeyboardSettingsCache::exclusions(const platform::UserDefaults* suite) const {
  platform::InputStageScope stage(platform::InputStage::settings);
  platform::MutexLock lock(mutex_);
  dropStale(suite);
  if (!exclusions_)
    exclusions_ = std::make_shared<const AutocorrectExclusions>(AutocorrectHistoryService::storedExclusions(suite));
  return exclusions_;
}

}  // namespace orvale::keyboard
