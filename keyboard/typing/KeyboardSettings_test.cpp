// The typing settings snapshot: defaults, the reading rules, the derived names, and a save
// that keeps what the app wrote meanwhile.
#include "keyboard/typing/KeyboardSettings.h"

#include "keyboard/typing/TypingTestSupport.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

using testing::TypingHome;

TEST(KeyboardSettings, NothingStoredGivesTheDefaults) {
  TypingHome t;
  // An empty suite and no suite at all must give the same snapshot.
  for (const platform::UserDefaults* suite : {static_cast<const platform::UserDefaults*>(t.home.suite.get()),
                                              static_cast<const platform::UserDefaults*>(nullptr)}) {
    auto s = KeyboardSettings::load(suite);
    // The cast narrows the comparison to the stored fields. The checks below pin some defaults by
    // value, since this line would still pass if a default in the struct were changed.
    EXPECT_EQ(static_cast<const StoredKeyboardSettings&>(s), StoredKeyboardSettings{});
    EXPECT_EQ(s.themeSize, KeyboardThemeSize::normal);
    EXPECT_TRUE(s.showOrvaleBar && s.showPredictionRow && s.hapticFeedback && s.smartPunctuation);
    EXPECT_EQ(s.programmableAction, ProgrammableButtonAction::aiSparkles);
    EXPECT_EQ(s.returnProgrammableAction, ProgrammableButtonAction::transcribe);
    EXPECT_EQ(s.targetLanguage, "es");
    EXPECT_EQ(s.transcriptionProvider, "Not configured");
    EXPECT_EQ(s.formattingProvider, "Not configured");
    EXPECT_EQ(s.translationProvider, "Not configured");
    EXPECT_FALSE(s.activeContextName);
    EXPECT_FALSE(s.tethraActive);
  }
}

TEST(KeyboardSettings, ValuesAreReadOnlyInTheirExactForms) {
  struct Case {
    const char* key;
    platform::PropertyListValue stored;
    std::function<bool(const KeyboardSettings&)> holds;
  };
  // Where the stored form is accepted, the expected value differs from the default; where it is
  // refused, the default is expected. For showOrvaleBar, true by default, the number 0 gives
  // false, while 2 and the string "false" leave it true. Names are matched with their case:
  // "compact" is taken and "Compact" is not.
  const std::vector<Case> cases{
      {"keyboardShowOrvaleBar", false, [](auto& s) { return !s.showOrvaleBar; }},
      {"keyboardShowOrvaleBar", 0, [](auto& s) { return !s.showOrvaleBar; }},
      {"keyboardShowProgrammableNextToReturn", 1, [](auto& s) { return s.showProgrammableNextToReturn; }},
      {"keyboardShowOrvaleBar", 2, [](auto& s) { return s.showOrvaleBar; }},
      {"keyboardShowOrvaleBar", "false", [](auto& s) { return s.showOrvaleBar; }},
      {"keyboardThemeSize", "compact", [](auto& s) { return s.themeSize == KeyboardThemeSize::compact; }},
      {"keyboardThemeSize", "Compact", [](auto& s) { return s.themeSize == KeyboardThemeSize::normal; }},
      {"keyboardReturnProgrammableAction", "translate",
       [](auto& s) { return s.returnProgrammableAction == ProgrammableButtonAction::translate; }},
      {"keyboardReturnProgrammableAction", "sparkles",
       [](auto& s) { return s.returnProgrammableAction == ProgrammableButtonAction::transcribe; }},
      {"selectedDictationLanguage", "pl", [](auto& s) { return s.spokenLanguage == "pl"; }},
      {"selectedDictationLanguage", true, [](auto& s) { return s.spokenLanguage == "en"; }},
      {"tethraSessionActive", true, [](auto& s) { return s.tethraActive; }},
  };
  for (auto& c : cases) {
    // A new home for each case, so that a value stored by an earlier case under the same key
    // cannot decide this one.
    TypingHome t;
    t.setApp(c.key, c.stored);
    EXPECT_TRUE(c.holds(KeyboardSettings::load(t.home.suite.get()))) << c.key;
  }
}

TEST(KeyboardSettings, ProviderNamesComeFromTheAppsList) {
  struct Case {
    const char* json;
    const char *transcription, *formatting, *translation;
  };
  // The provider's first letter is raised, so "openai" reads "Openai". In the first case
  // formatting goes to the "power_mode" entry although an earlier one lists "formatting"; in the
  // second no entry has either, and the "translation" one supplies the formatting name too. An
  // empty category list still makes a readable entry, unlike a missing one.
  const std::vector<Case> cases{
      {R"([{"provider":"openai","apiKey":"configured","usageCategories":["transcription","formatting"]},
           {"provider":"anthropic","usageCategories":["power_mode"]}])",
       "Openai", "Anthropic", "Not configured"},
      {R"([{"provider":"elevenlabs","usageCategories":["translation"]},{"provider":"groq","usageCategories":[]}])",
       "Not configured", "Elevenlabs", "Elevenlabs"},
      // one entry without its categories makes the whole list unreadable
      {R"([{"provider":"openai","usageCategories":["transcription"]},{"provider":"groq"}])", "Not configured",
       "Not configured", "Not configured"},
      {"[]", "Not configured", "Not configured", "Not configured"},
  };
  for (auto& c : cases) {
    TypingHome t;
    t.home.appSetRawJSON("configuredAIProviders", c.json);
    auto s = KeyboardSettings::load(t.home.suite.get());
    EXPECT_EQ(s.transcriptionProvider, c.transcription) << c.json;
    EXPECT_EQ(s.formattingProvider, c.formatting) << c.json;
    EXPECT_EQ(s.translationProvider, c.translation) << c.json;
  }
}

TEST(KeyboardSettings, TheActiveContextNameNeedsAMatchingEntry) {
  TypingHome t;
  // The extra "icon" key is not a field of SimpleContext and must not stop the entry from being
  // read.
  t.home.appSetRawJSON("contexts", R"([{"id":"00000000-0000-0000-0000-000000000002","name":"Email","icon":"e"}])");
  t.setApp("activeContextId", "00000000-0000-0000-0000-000000000002");
  EXPECT_EQ(KeyboardSettings::load(t.home.suite.get()).activeContextName, "Email");
  // A well-formed id that no entry has gives no name.
  t.setApp("activeContextId", "00000000-0000-0000-0000-000000000009");
  EXPECT_FALSE(KeyboardSettings::load(t.home.suite.get()).activeContextName);
  t.setApp("activeContextId", "not a uuid");
  EXPECT_FALSE(KeyboardSettings::load(t.home.suite.get()).activeContextName);
}

TEST(KeyboardSettings, SaveThenLoadGivesTheStoredFieldsBackAndTheDerivedOnesFromTheApp) {
  TypingHome t;
  auto s = KeyboardSettings::load(t.home.suite.get());
  s.themeSize = KeyboardThemeSize::compact;
  s.returnProgrammableAction = ProgrammableButtonAction::aiFormat;
  s.showPredictionRow = false;
  s.targetLanguage = "fr";
  // These two fields are derived, so the save must pass over them.
  s.transcriptionProvider = "Mine";
  s.tethraActive = true;
  s.save(t.home.suite.get());
  // The action is stored as a string of its own, not as the enumerator's spelling or number.
  EXPECT_EQ(t.home.stored("keyboardReturnProgrammableAction"), "ai_format");
  auto again = KeyboardSettings::load(t.home.suite.get());
  // Only the stored part is compared: s still holds "Mine" and true in its derived fields, which
  // the reload takes from the app's data instead.
  EXPECT_EQ(static_cast<const StoredKeyboardSettings&>(again), static_cast<const StoredKeyboardSettings&>(s));
  EXPECT_EQ(again.transcriptionProvider, "Not configured");
  EXPECT_FALSE(again.tethraActive);
  EXPECT_FALSE(t.home.has("tethraSessionActive"));
}

TEST(KeyboardSettings, ASaveKeepsWhatTheAppChangedSinceTheLoad) {
  TypingHome t;
  t.setApp("selectedDictationLanguage", "de");
  auto s = KeyboardSettings::load(t.home.suite.get());  // the popover opens
  t.setApp("selectedDictationLanguage", "fr");           // the app changes the language
  s.hapticFeedback = false;                              // the user toggles haptics
  s.save(t.home.suite.get());
  // The snapshot's language is still "de", equal to its baseline, so the save leaves the app's
  // "fr" alone. Haptics went from true to false and is written.
  EXPECT_EQ(t.home.stored("selectedDictationLanguage"), "fr");
  EXPECT_FALSE(*KeyboardSettings::storedBool(t.home.suite.get(), "keyboardHapticFeedback"));
  // The saved values are the new baseline: saving again writes nothing.
  t.setApp("keyboardHapticFeedback", true);
  // Snapshot and baseline both hold false by now, so the app's true survives although the snapshot
  // disagrees with it.
  s.save(t.home.suite.get());
  EXPECT_TRUE(*KeyboardSettings::storedBool(t.home.suite.get(), "keyboardHapticFeedback"));
  // Nothing is written without a suite.
  s.targetLanguage = "it";
  // The target language now differs from the baseline ("it" against "es"), so only the null suite
  // keeps it from being written.
  s.save(nullptr);
  EXPECT_FALSE(t.home.has("selectedTargetLanguage"));
}

}  // namespace
}  // namespace orvale::keyboard
