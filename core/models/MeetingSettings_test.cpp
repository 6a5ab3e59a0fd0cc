/*
 * Tests how setContext changes a meeting's settings, both from a context given directly and from
 * an id looked up in a list. The settings start out with values already in place, so clearing,
 * replacing and keeping can be told apart. Fields outside the context's reach are checked to stay
 * as they were.
 */
#include "core/models/MeetingSettings.h"

#include "core/models/ConversationContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvale {
namespace {

using ::testing::ElementsAre;
using platform::UUID;

ConversationContext context(std::string name, std::optional<Language> language, bool detect) {
  ConversationContext c;
  c.id = UUID::random();
  c.name = std::move(name);
  // The empty entry is deliberate: the lookup test expects it to be dropped and the context's name
  // to follow the jargon.
  c.customJargon = {"Orvale", "", "Tethra"};
  c.defaultInputLanguage = language;
  c.autoDetectInputLanguage = detect;
  return c;
}

// Settings that already carry a context, a language and words, so every change shows.
MeetingSettings chosen() {
  MeetingSettings s = MeetingSettings::defaultSettings();
  s.contextId = UUID::random();
  s.language = "pl";
  s.wordBoost = {"old"};
  // Differs from the default of 120, so a reset of the whole struct would be noticed.
  s.maxDurationMinutes = 45;
  return s;
}

TEST(MeetingSettingsSetContext, AppliesTheContextIdWordsAndLanguageRule) {
  struct Case {
    std::string name;
    std::optional<Language> language;
    bool detect;
    std::optional<std::string> expectedLanguage;
  };
  // Settings start with "pl", so an expected "pl" means untouched, nullopt means cleared and "fr"
  // means replaced.
  for (const auto& c : {Case{"default language", Language::french, false, "fr"},
                        Case{"detection wins over a default", Language::french, true, std::nullopt},
                        Case{"detection", std::nullopt, true, std::nullopt},
                        Case{"neither keeps the language", std::nullopt, false, "pl"}}) {
    SCOPED_TRACE(c.name);
    auto ctx = context(c.name, c.language, c.detect);
    auto settings = chosen();
    // A plain context converts to the optional overload, which forwards its address to the pointer
    // overload.
    settings.setContext(ctx);
    EXPECT_EQ(settings.contextId, ctx.id);
    EXPECT_EQ(settings.wordBoost, ctx.transcriptionVocabulary());
    EXPECT_EQ(settings.language, c.expectedLanguage);
    // Nothing else moves.
    EXPECT_EQ(settings.maxDurationMinutes, 45);
    EXPECT_EQ(settings.userDisplayName, "Me");
  }
}

TEST(MeetingSettingsSetContext, ByIdTakesTheFirstMatchAndClearsOnNoneOrUnknown) {
  auto first = context("first", Language::german, false);
  auto second = context("second", Language::spanish, false);
  auto twin = second;  // same id, later in the list
  twin.defaultInputLanguage = Language::italian;
  // The languages reveal which entry was used: "es" is the first match, "it" would be the last
  // match and "de" the head of the list.
  std::vector<ConversationContext> list{first, second, twin};

  auto settings = chosen();
  settings.setContext(second.id, list);
  EXPECT_EQ(settings.contextId, second.id);
  EXPECT_EQ(settings.language, "es");
  EXPECT_THAT(settings.wordBoost, ElementsAre("Orvale", "Tethra", "second"));

  // An absent id and a random one that isn't in the list must clear alike.
  for (std::optional<UUID> id : {std::optional<UUID>(), std::optional<UUID>(UUID::random())}) {
    auto cleared = chosen();
    cleared.setContext(id, list);
    EXPECT_EQ(cleared.contextId, std::nullopt);
    EXPECT_EQ(cleared.language, std::nullopt);
    EXPECT_TRUE(cleared.wordBoost.empty());
    EXPECT_EQ(cleared.maxDurationMinutes, 45);
  }

  auto none = chosen();
  // nullopt doesn't convert to a pointer, so this call picks the optional overload.
  none.setContext(std::nullopt);
  EXPECT_EQ(none.contextId, std::nullopt);
  EXPECT_TRUE(none.wordBoost.empty());
}

}  // namespace
}  // namespace orvale
