#pragma once
// The typing settings, as one snapshot loaded from the app group at the moment it is needed
// (the app writes the same keys; KeyboardSettingsCache keeps one for the keys until the suite
// changes). The first nineteen fields are stored
// under their own keys; the last five are derived from data the app owns and never written.
//
// The save writes only the stored fields that differ from the values this snapshot last
// loaded or saved, so a change the app made meanwhile to another key is not reverted.

#include "keyboard/KeyboardSizing.h"
#include "core/models/ProgrammableButtonAction.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale::platform {
class UserDefaults;
}

namespace orvale::keyboard {

// The fields kept under their own app-group keys, in their table order.
struct StoredKeyboardSettings {
  KeyboardThemeSize themeSize = KeyboardThemeSize::normal;
  bool showOrvaleBar = true;
  bool showPredictionRow = true;
  ProgrammableButtonAction programmableAction = ProgrammableButtonAction::aiSparkles;
  bool showProgrammableNextToReturn = false;
  ProgrammableButtonAction returnProgrammableAction = ProgrammableButtonAction::transcribe;
  bool hapticFeedback = true;
  bool aiPredictions = true;
  bool autocorrect = true;
  bool swipeTyping = true;
  bool smartPunctuation = true;
  bool rememberLastMode = true;
  std::string autocorrectLanguage = "en";
  std::string autocorrectLanguageMode = "sync";
  std::string spokenLanguage = "en";
  std::string defaultMode = "raw";
  bool outputArabizi = false;
  bool autoTranslate = false;
  std::string targetLanguage = "es";
  // The physical keyboard's shortcut that starts and stops dictation in other apps' fields.
  std::string dictationShortcut = "Ctrl+Alt+Space";

  bool operator==(const StoredKeyboardSettings&) const = default;
};

struct KeyboardSettings : StoredKeyboardSettings {
  static constexpr const char* kNotConfigured = "Not configured";

  std::string transcriptionProvider = kNotConfigured;
  std::string formattingProvider = kNotConfigured;
  std::string translationProvider = kNotConfigured;
  std::optional<std::string> activeContextName;
  bool tethraActive = false;

  // The stored fields as last loaded or saved: what the save compares against.
  StoredKeyboardSettings baseline;

  // One entry of the app's context list, as the load reads it.
  struct SimpleContext {
    platform::UUID id;
    std::string name;
    bool operator==(const SimpleContext&) const = default;
    platform::json::Json toJSON() const;
    static SimpleContext fromJSON(const platform::json::Json& j);
  };
  // One entry of the app's provider list, as the load reads it: only the provider and its
  // usage categories (no key, no model).
  struct SimpleAIProviderConfig {
    std::string provider;
    std::vector<std::string> usageCategories;
    bool operator==(const SimpleAIProviderConfig&) const = default;
    platform::json::Json toJSON() const;
    static SimpleAIProviderConfig fromJSON(const platform::json::Json& j);
  };

  // The Boolean stored under `key` by the reading rule (a Boolean, or a number that is exactly
  // 0 or 1); nothing when it is absent, of another type or the suite cannot be read.
  static std::optional<bool> storedBool(const platform::UserDefaults* suite, const std::string& key);

  // A snapshot of `suite` (null: the suite cannot be opened, and the defaults come back).
  static KeyboardSettings load(const platform::UserDefaults* suite);
  // Writes the stored fields that changed since the baseline, then makes them the baseline.
  // Nothing is written when the suite cannot be opened.
  void save(platform::UserDefaults* suite);

  bool operator==(const KeyboardSettings&) const = default;
};

}  // namespace orvale::keyboard
