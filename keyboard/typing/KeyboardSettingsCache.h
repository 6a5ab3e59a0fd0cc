#pragma once
// What a key reads from the app group, kept in memory: the typing settings and what autocorrect
// leaves alone (the personal dictionary and the refused corrections). Each is loaded again only
// when the suite's file may have changed since (a write of this process or of the app, as the
// file's data version says), so a key costs one version check instead of reads of the suite,
// and a change the app makes is seen at the next key as before. A key opens a `KeyEvent` for
// each touch it handles: the settings, the exclusions and the sound it plays then cost one
// version check between them, not one each. Safe to use from any thread.

#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "platform/Mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

  // One key event, from its start to its end on this thread: the first use asks the suite's
  // version and the later ones take its answer, so every read of the event sees the suite as it
  // was when the event first read it; the next event asks again, so a change the app made
  // before it is seen there. Uses on other threads ask as always. A null cache: nothing.
  class KeyEvent {
  public:
    explicit KeyEvent(const KeyboardSettingsCache* cache);
    ~KeyEvent();
    KeyEvent(const KeyEvent&) = delete;
    KeyEvent& operator=(const KeyEvent&) = delete;

  private:
    const KeyboardSettingsCache* cache_;
  };

  // The snapshot of `suite` (null: the defaults), loaded when it changed or is another suite.
  std::shared_ptr<const KeyboardSettings> current(const platform::UserDefaults* suite) const;
  // The personal dictionary and refused corrections of `suite` (null: none), loaded likewise.
  std::shared_ptr<const AutocorrectExclusions> exclusions(const platform::UserDefaults* suite) const;

  // How many times the suite's version has been asked so far (tests tell by it what a key cost).
  std::uint64_t versionsAsked() const;

private:
  // Under the mutex: forgets what was loaded when `suite` is another one or its file changed.
  void dropStale(const platform::UserDefaults* suite) const ORVALE_REQUIRES(mutex_);

  LanguageChanged languageChanged_;
  mutable platform::Mutex mutex_;
  mutable const platform::UserDefaults* suite_ ORVALE_GUARDED_BY(mutex_) = nullptr;
  mutable std::unique_ptr<platform::UserDefaultsChanges> changes_ ORVALE_GUARDED_BY(mutex_);  // on suite_'s file
  mutable std::optional<std::int64_t> version_ ORVALE_GUARDED_BY(mutex_);
  mutable bool watched_ ORVALE_GUARDED_BY(mutex_) = false;  // suite_ is the suite the members above follow
  // The key events open (nested ones count), the thread they run on, and whether one of their
  // uses has asked the version already.
  mutable int keyEvents_ ORVALE_GUARDED_BY(mutex_) = 0;
  mutable std::thread::id keyEventThread_ ORVALE_GUARDED_BY(mutex_);
  mutable bool askedInKeyEvent_ ORVALE_GUARDED_BY(mutex_) = false;
  mutable std::uint64_t versionsAsked_ ORVALE_GUARDED_BY(mutex_) = 0;
  mutable std::shared_ptr<const KeyboardSettings> snapshot_ ORVALE_GUARDED_BY(mutex_);
  // The spoken language of the last snapshot loaded.
  mutable std::optional<std::string> lastLanguage_ ORVALE_GUARDED_BY(mutex_);
  mutable std::shared_ptr<const AutocorrectExclusions> exclusions_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::keyboard
