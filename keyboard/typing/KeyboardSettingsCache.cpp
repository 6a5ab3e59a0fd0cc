/*
 * Keeps the last loaded settings and autocorrect exclusions in memory and hands out shared,
 * read-only pointers to them. Both readers take the mutex, call dropStale to forget what no longer
 * matches the suite, and then load only the part that is missing. A KeyEvent marks its thread, so
 * that the first read inside it asks the file's version and later ones rely on that answer. The
 * language callback runs after the mutex is released.
 */
#include "keyboard/typing/KeyboardSettingsCache.h"

#include "platform/InputStageTimer.h"
#include "platform/Mutex.h"
#include "platform/store/UserDefaults.h"
#include "platform/store/UserDefaultsChanges.h"

namespace orvale::keyboard {

KeyboardSettingsCache::KeyboardSettingsCache(LanguageChanged languageChanged)
    : languageChanged_(std::move(languageChanged)) {}

KeyboardSettingsCache::~KeyboardSettingsCache() = default;

KeyboardSettingsCache::KeyEvent::KeyEvent(const KeyboardSettingsCache* cache) : cache_(cache) {
  if (!cache_) return;
  platform::MutexLock lock(cache_->mutex_);
  // The count goes up even on this early return, because every destructor takes one off; a nested
  // event keeps the answer the outer one already has.
  if (cache_->keyEvents_++ > 0 && cache_->keyEventThread_ == std::this_thread::get_id()) return;  // nested
  cache_->keyEventThread_ = std::this_thread::get_id();
  cache_->askedInKeyEvent_ = false;
}

KeyboardSettingsCache::KeyEvent::~KeyEvent() {
  if (!cache_) return;
  platform::MutexLock lock(cache_->mutex_);
  if (--cache_->keyEvents_ == 0) cache_->askedInKeyEvent_ = false;
}

void KeyboardSettingsCache::dropStale(const platform::UserDefaults* suite) const {
  // suite_ starts as null, so watched_ tells a first call with a null suite from a later one.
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
    // The answer taken in this event was about the previous suite, so the new one has to be asked.
    askedInKeyEvent_ = false;
  }
  const bool inKeyEvent = keyEvents_ > 0 && keyEventThread_ == std::this_thread::get_id();
  if (inKeyEvent && askedInKeyEvent_) return;  // this event has asked already, about this suite
  std::optional<std::int64_t> version;
  try {
    if (changes_) {
      ++versionsAsked_;
      version = changes_->version();
    }
  } catch (const std::exception&) {
  }
  if (inKeyEvent) askedInKeyEvent_ = true;
  // The version is taken before a load: a write while it reads makes the next use load again.
  if (suite && (!version || version != version_)) {
    // An unknown version counts as a change: with no watch, or after a failed ask, nothing loaded
    // before this point is reused.
    snapshot_.reset();
    exclusions_.reset();
  }
  version_ = version;
}

std::uint64_t KeyboardSettingsCache::versionsAsked() const {
  platform::MutexLock lock(mutex_);
  return versionsAsked_;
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
  // Outside the lock, so that a slow callback does not hold up reads on other threads.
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
