/*
 * Checks the catalogue lookup against a small scripted catalogue, against none at all, and the
 * ordering of the levels themselves. Each lookup test builds its own CatalogueHome and passes its
 * manager explicitly, so the shared manager is not used. The ordering test matters to the others
 * because a minimum level is only meaningful when a better level compares greater.
 */
#include "app/dictation/LanguageSupport.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "platform/RawEnum.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvale {
namespace {

using L = LanguageSupportLevel;
using UsageCategory = ProviderUsageCategory;

TEST(LanguageSupport, LevelsComeFromTheTasksCapability) {
  testing::CatalogueHome c;
  // Each entry has a different gap: openAI has all three capabilities but few languages, deepgram
  // has an empty language map, and deepl has a capability without a map. Google is left out to
  // cover a missing entry.
  c.load(R"({
    "openai":{"displayName":"OpenAI","status":"operational","pricing":{},
      "transcription":{"enabled":true,"languages":{"en":"excellent","arz":"good","pl":"mediocre"}},
      "translation":{"enabled":false,"languages":{"es":"excellent"}},
      "powerMode":{"enabled":true,"languages":{"fr":"limited"}}},
    "deepgram":{"displayName":"Deepgram","status":"operational","pricing":{},"transcription":{"enabled":true,"languages":{}}},
    "deepl":{"displayName":"DeepL","status":"operational","pricing":{},"translation":{"enabled":true}}})");
  struct Case {
    AIProvider provider;
    Language language;
    UsageCategory category;
    L expected;
  };
  const std::vector<Case> cases = {
      {AIProvider::openAI, Language::english, UsageCategory::transcription, L::excellent},
      {AIProvider::openAI, Language::egyptianArabic, UsageCategory::transcription, L::good},
      {AIProvider::openAI, Language::polish, UsageCategory::transcription, L::limited},        // unknown text
      {AIProvider::openAI, Language::german, UsageCategory::transcription, L::unsupported},    // not listed
      {AIProvider::openAI, Language::spanish, UsageCategory::translation, L::excellent},       // disabled still reports
      {AIProvider::openAI, Language::spanish, UsageCategory::transcription, L::unsupported},   // another capability
      {AIProvider::openAI, Language::french, UsageCategory::formatting, L::limited},
      {AIProvider::openAI, Language::french, UsageCategory::powerMode, L::limited},
      {AIProvider::deepgram, Language::english, UsageCategory::transcription, L::unsupported}, // empty map
      {AIProvider::deepL, Language::english, UsageCategory::translation, L::unsupported},      // no map
      {AIProvider::deepL, Language::english, UsageCategory::formatting, L::unsupported},       // no capability
      {AIProvider::google, Language::english, UsageCategory::transcription, L::unsupported},   // no entry
  };
  // The message names the provider and language but not the category. The openAI and spanish pair
  // occurs twice, so the expected level tells those two cases apart.
  for (const auto& k : cases)
    EXPECT_EQ(supportLevel(k.provider, k.language, k.category, *c.manager), k.expected)
        << platform::rawValue(k.provider) << " " << platform::rawValue(k.language);

  // English is excellent for openAI, which reaches good; no other entry lists a language for
  // transcription.
  EXPECT_EQ(providersSupporting(Language::english, UsageCategory::transcription, L::good, *c.manager),
            std::vector<AIProvider>{AIProvider::openAI});
  // The lowest minimum admits even providers without an entry, so 12 is the number of AIProvider
  // cases and changes when one is added.
  EXPECT_TRUE(providersSupporting(Language::english, UsageCategory::transcription, L::unsupported, *c.manager).size() == 12);
}

TEST(LanguageSupport, WithoutACatalogueEveryProviderIsUnsupported) {
  testing::CatalogueHome c;
  // Stops here if a catalogue is present, since the expectations below would then test something
  // else.
  ASSERT_FALSE(c.manager->config.get());
  EXPECT_EQ(supportLevel(AIProvider::openAI, Language::english, UsageCategory::transcription, *c.manager), L::unsupported);
  // Unsupported reaches a minimum of unsupported, so the full list comes back in its own order;
  // the next step up, limited, leaves nothing.
  EXPECT_EQ(providersSupporting(Language::english, UsageCategory::translation, L::unsupported, *c.manager),
            platform::allCases<AIProvider>());
  EXPECT_TRUE(providersSupporting(Language::english, UsageCategory::translation, L::limited, *c.manager).empty());
}

TEST(LanguageSupport, TheLevelsOrderByQuality) {
  auto levels = platform::allCases<L>();
  // The listing runs from best to worst while the comparison runs from worst to best, so sorting
  // reverses it. Code that needs quality order cannot rely on the listing.
  EXPECT_EQ(levels, (std::vector<L>{L::excellent, L::good, L::limited, L::unsupported}));
  std::sort(levels.begin(), levels.end());
  EXPECT_EQ(levels, (std::vector<L>{L::unsupported, L::limited, L::good, L::excellent}));
  // Raw values match by exact case, so a capitalised level is no level at all.
  EXPECT_EQ(platform::fromRawValue<L>("Excellent"), std::nullopt);
  EXPECT_EQ(platform::fromRawValue<L>("good"), L::good);
}

}  // namespace
}  // namespace orvale
