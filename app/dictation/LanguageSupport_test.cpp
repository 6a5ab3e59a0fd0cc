#include "app/dictation/LanguageSupport.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "platform/RawEnum.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvale {
namespace {

using L = LanguageSupportLevel;
using C = ProviderUsageCategory;

TEST(LanguageSupport, LevelsComeFromTheTasksCapability) {
  testing::CatalogueHome c;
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
    C category;
    L expected;
  };
  const std::vector<Case> cases = {
      {AIProvider::openAI, Language::english, C::transcription, L::excellent},
      {AIProvider::openAI, Language::egyptianArabic, C::transcription, L::good},
      {AIProvider::openAI, Language::polish, C::transcription, L::limited},        // unknown text
      {AIProvider::openAI, Language::german, C::transcription, L::unsupported},    // not listed
      {AIProvider::openAI, Language::spanish, C::translation, L::excellent},       // disabled still reports
      {AIProvider::openAI, Language::spanish, C::transcription, L::unsupported},   // another capability
      {AIProvider::openAI, Language::french, C::formatting, L::limited},
      {AIProvider::openAI, Language::french, C::powerMode, L::limited},
      {AIProvider::deepgram, Language::english, C::transcription, L::unsupported}, // empty map
      {AIProvider::deepL, Language::english, C::translation, L::unsupported},      // no map
      {AIProvider::deepL, Language::english, C::formatting, L::unsupported},       // no capability
      {AIProvider::google, Language::english, C::transcription, L::unsupported},   // no entry
  };
  for (const auto& k : cases)
    EXPECT_EQ(supportLevel(k.provider, k.language, k.category, *c.manager), k.expected)
        << platform::rawValue(k.provider) << " " << platform::rawValue(k.language);

  EXPECT_EQ(providersSupporting(Language::english, C::transcription, L::good, *c.manager),
            std::vector<AIProvider>{AIProvider::openAI});
  EXPECT_TRUE(providersSupporting(Language::english, C::transcription, L::unsupported, *c.manager).size() == 12);
}

TEST(LanguageSupport, WithoutACatalogueEveryProviderIsUnsupported) {
  testing::CatalogueHome c;
  ASSERT_FALSE(c.manager->config.get());
  EXPECT_EQ(supportLevel(AIProvider::openAI, Language::english, C::transcription, *c.manager), L::unsupported);
  EXPECT_EQ(providersSupporting(Language::english, C::translation, L::unsupported, *c.manager),
            platform::allCases<AIProvider>());
  EXPECT_TRUE(providersSupporting(Language::english, C::translation, L::limited, *c.manager).empty());
}

TEST(LanguageSupport, TheLevelsOrderByQuality) {
  auto levels = platform::allCases<L>();
  EXPECT_EQ(levels, (std::vector<L>{L::excellent, L::good, L::limited, L::unsupported}));
  std::sort(levels.begin(), levels.end());
  EXPECT_EQ(levels, (std::vector<L>{L::unsupported, L::limited, L::good, L::excellent}));
  EXPECT_EQ(platform::fromRawValue<L>("Excellent"), std::nullopt);
  EXPECT_EQ(platform::fromRawValue<L>("good"), L::good);
}

}  // namespace
}  // namespace orvale
