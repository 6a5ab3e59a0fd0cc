/*
 * Reads the keyboard's settings from a defaults suite and writes changed ones back. One table of
 * keys and members drives both directions, so loading and saving cannot disagree about a key.
 * Loading starts from the defaults and lets each readable value replace one, then adds the
 * providers, the active context and the session flag, which saving does not write. The baseline
 * taken at the end of a load is what a save compares against.
 */
#include "keyboard/typing/KeyboardSettings.h"

#include "keyboard/KeyboardJSON.h"
#include "keyboard/prediction/WordCase.h"
#include "platform/InputStageTimer.h"
#include "platform/store/UserDefaults.h"

#include <algorithm>
#include <type_traits>

namespace orvale::keyboard {

using platform::json::Json;

Json KeyboardSettings::SimpleContext::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("id", id);
  w.set("name", name);
  return w.take();
}
KeyboardSettings::SimpleContext KeyboardSettings::SimpleContext::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return {r.required<platform::UUID>("id"), r.required<std::string>("name")};
}

Json KeyboardSettings::SimpleAIProviderConfig::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("provider", provider);
  w.set("usageCategories", usageCategories);
  return w.take();
}
KeyboardSettings::SimpleAIProviderConfig KeyboardSettings::SimpleAIProviderConfig::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  return {r.required<std::string>("provider"), r.required<std::vector<std::string>>("usageCategories")};
}

namespace {

using S = StoredKeyboardSettings;

// Every stored field with its key, in table order.
template <class F>
void forEachStoredField(F&& f) {
  // A field added here is both loaded and saved; its type must be bool, std::string or an enum
  // with raw values, the three cases that readField and storedForm handle.
  f("keyboardThemeSize", &S::themeSize);
  f("keyboardShowOrvaleBar", &S::showOrvaleBar);
  f("keyboardShowPredictionRow", &S::showPredictionRow);
  f("keyboardProgrammableAction", &S::programmableAction);
  f("keyboardShowProgrammableNextToReturn", &S::showProgrammableNextToReturn);
  f("keyboardReturnProgrammableAction", &S::returnProgrammableAction);
  f("keyboardHapticFeedback", &S::hapticFeedback);
  f("keyboardAIPredictions", &S::aiPredictions);
  f("keyboardAutocorrect", &S::autocorrect);
  f("swipeTypingEnabled", &S::swipeTyping);
  f("keyboardSmartPunctuation", &S::smartPunctuation);
  f("keyboardRememberLastMode", &S::rememberLastMode);
  f("keyboardAutocorrectLanguage", &S::autocorrectLanguage);
  f("keyboardAutocorrectLanguageMode", &S::autocorrectLanguageMode);
  f("selectedDictationLanguage", &S::spokenLanguage);
  f("selectedMode", &S::defaultMode);
  f("outputArabizi", &S::outputArabizi);
  f("isTranslationEnabled", &S::autoTranslate);
  f("selectedTargetLanguage", &S::targetLanguage);
  f("keyboardDictationShortcut", &S::dictationShortcut);
}

// A Boolean, or a number that is exactly 0 or 1.
std::optional<bool> readBool(const platform::PropertyListValue& v) {
  if (auto b = v.asBool()) return *b;
  // Any other number, such as 2, is no answer rather than true, so the caller keeps its default.
  if (auto i = v.asInteger(); i && (*i == 0 || *i == 1)) return *i == 1;
  if (auto d = v.asReal(); d && (*d == 0 || *d == 1)) return *d == 1;
  return std::nullopt;
}

// Reads the stored field; a value of another type (or no value) keeps what `out` holds.
template <class T>
void readField(const platform::PropertyListValue& v, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (auto b = readBool(v)) out = *b;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (auto s = v.asString()) out = *s;
  } else {
    // Enums are stored as their raw text. Text that matches no case leaves the field alone.
    if (auto s = v.asString())
      if (auto e = platform::fromRawValue<T>(*s)) out = *e;
  }
}

// The inverse of readField: what this writes must be readable there.
template <class T>
platform::PropertyListValue storedForm(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>)
    return platform::PropertyListValue(value);
  else
    return platform::PropertyListValue(std::string(platform::rawValue(value)));
}

// The JSON may be stored as data or as a string; data wins when present.
std::optional<std::string> jsonText(const platform::UserDefaults& suite, const std::string& key) {
  if (auto data = suite.dataForKey(key)) return std::string(data->begin(), data->end());
  return suite.stringForKey(key);
}

void loadProviders(const platform::UserDefaults& suite, KeyboardSettings& s) {
  using Config = KeyboardSettings::SimpleAIProviderConfig;
  // A missing, undecodable or empty list leaves the three provider names at their defaults, and
  // makes the front() below valid.
  auto list = decodeText<std::vector<Config>>(jsonText(suite, "configuredAIProviders"));
  if (!list || list->empty()) return;
  auto firstWith = [&](std::string_view category) -> const Config* {
    auto it = std::find_if(list->begin(), list->end(), [&](const Config& c) {
      return std::find(c.usageCategories.begin(), c.usageCategories.end(), category) != c.usageCategories.end();
    });
    return it == list->end() ? nullptr : &*it;
  };
  if (auto c = firstWith("transcription")) s.transcriptionProvider = capitalizedWords(c->provider);
  // Formatting alone falls back to the first provider in the list. With a single provider "alpha"
  // listed for transcription only, transcription and formatting both become "Alpha" and
  // translation keeps its default.
  const Config* formatting = firstWith("power_mode");
  s.formattingProvider = capitalizedWords((formatting ? formatting : &list->front())->provider);
  if (auto c = firstWith("translation")) s.translationProvider = capitalizedWords(c->provider);
}

// The name is set only when the stored id parses and matches a decoded context; otherwise it keeps
// its default.
void loadActiveContext(const platform::UserDefaults& suite, KeyboardSettings& s) {
  auto idText = suite.stringForKey("activeContextId");
  if (!idText) return;
  auto id = platform::UUID::parse(*idText);
  if (!id) return;
  auto contexts = decodeText<std::vector<KeyboardSettings::SimpleContext>>(jsonText(suite, "contexts"));
  if (!contexts) return;
  for (auto& c : *contexts)
    if (c.id == *id) {
      s.activeContextName = c.name;
      return;
    }
}

}  // namespace

// Lets a caller tell a stored false from no usable value: a null suite, an absent key, another
// type and a read that throws all give nullopt.
std::optional<bool> KeyboardSettings::storedBool(const platform::UserDefaults* suite, const std::string& key) {
  if (!suite) return std::nullopt;
  platform::InputStageScope stage(platform::InputStage::settings);
  try {
    auto v = suite->objectForKey(key);
    return v ? readBool(*v) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

KeyboardSettings KeyboardSettings::load(const platform::UserDefaults* suite) {
  KeyboardSettings s;
  if (!suite) return s;
  platform::InputStageScope stage(platform::InputStage::settings);
  try {
    // One try covers all the reads, so an exception here also skips the providers, the context and
    // the session flag.
    forEachStoredField([&](const char* key, auto member) {
      if (auto v = suite->objectForKey(key)) readField(*v, s.*member);
    });
    loadProviders(*suite, s);
    loadActiveContext(*suite, s);
    if (auto v = suite->objectForKey("tethraSessionActive"))
      if (auto b = readBool(*v)) s.tethraActive = *b;
  } catch (const std::exception&) {
    // a suite that cannot be read leaves what was read so far and the defaults
  }
  // Taken even after a failed read, so a later save writes only what was changed since this load,
  // not the defaults that stood in for unread values.
  s.baseline = s;
  return s;
}

void KeyboardSettings::save(platform::UserDefaults* suite) {
  if (!suite) return;
  try {
    forEachStoredField([&](const char* key, auto member) {
      // Writing only the fields that differ from the baseline keeps a stale copy from overwriting
      // a value stored elsewhere since the load, unless this copy changed that same field.
      if (this->*member != baseline.*member) suite->set(storedForm(this->*member), key);
    });
    suite->synchronize();
    // Moves only after every write and the synchronize have returned, so after an exception the
    // next save tries the same fields again.
    baseline = static_cast<const StoredKeyboardSettings&>(*this);
  } catch (const std::exception&) {
    // a suite that cannot be written keeps the app's values; the snapshot keeps its baseline
  }
}

}  // namespace orvale::keyboard
