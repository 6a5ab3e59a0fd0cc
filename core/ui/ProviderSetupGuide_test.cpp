/*
 * Checks the guide texts through the public functions of ProviderHelpDatabase and the two make
 * functions. The first test walks all guides in catalogue order, the second searches the wording
 * of the on-device guides, and the third covers the key-link fallback and fresh step ids. The
 * guides live in statics for the whole process, so the tests only read them and can run in any
 * order.
 */
#include "core/ui/ProviderSetupGuide.h"

#include "platform/RawEnum.h"
#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

#include <set>

namespace orvale {
namespace {

TEST(ProviderSetupGuide, OneGuidePerProviderInCatalogueOrderWithStableNumberedSteps) {
  const auto all = ProviderHelpDatabase::allGuides();
  // Fatal on purpose: the loop indexes cases and counts by position in this list.
  ASSERT_EQ(all.size(), 12u);
  const auto cases = platform::allCases<AIProvider>();
  struct Counts {
    std::size_t steps, tips;
  };
  // One entry per provider in catalogue order, steps first. The sixth, {5, 5}, is the local
  // server, and {2, 5} is appleSpeech with its two steps.
  const Counts counts[] = {{5, 4}, {5, 4}, {5, 4}, {5, 4}, {5, 4}, {5, 5}, {5, 4}, {5, 4}, {5, 4}, {2, 5}, {4, 5}, {4, 5}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& g = all[i];
    EXPECT_EQ(g.provider, cases[i]);
    EXPECT_EQ(ProviderHelpDatabase::guide(cases[i]).provider, cases[i]);
    EXPECT_EQ(g.steps.size(), counts[i].steps) << i;
    EXPECT_EQ(g.tips.size(), counts[i].tips) << i;
    // The comparison covers both directions: anthropic must lack the entry and each other provider
    // must have it.
    EXPECT_EQ(g.freeCredits.has_value(), g.provider != AIProvider::anthropic);
    std::set<platform::UUID> ids;
    for (std::size_t s = 0; s < g.steps.size(); ++s) {
      EXPECT_EQ(g.steps[s].number, static_cast<std::int64_t>(s + 1));
      EXPECT_TRUE(g.steps[s].description.has_value());
      if (s > 0) {
        EXPECT_FALSE(g.steps[s].actionURL.has_value());
      }
      ids.insert(g.steps[s].id);
      EXPECT_EQ(ProviderHelpDatabase::guide(g.provider).steps[s].id, g.steps[s].id);  // same ids on every read
    }
    // A set drops duplicates, so equal sizes mean that no two steps of the guide share an id.
    EXPECT_EQ(ids.size(), g.steps.size());
    // local is excluded by name, whatever requiresAPIKey says about it, because its first step has
    // no page to open.
    const bool cloud = requiresAPIKey(g.provider) && g.provider != AIProvider::local;
    EXPECT_EQ(g.steps[0].actionURL.has_value(), cloud) << i;
  }
  EXPECT_EQ(all[3].provider, AIProvider::elevenLabs);
  EXPECT_EQ(all[4].provider, AIProvider::deepgram);
}

TEST(ProviderSetupGuide, TheOnDeviceEnginesGuidesSpeakOfThisComputer) {
  // Taking addresses is fine here, since the functions return references to statics and not to
  // temporaries.
  for (const auto* g : {&ProviderHelpDatabase::appleSpeechGuide(), &ProviderHelpDatabase::whisperKitGuide(),
                        &ProviderHelpDatabase::parakeetMLXGuide()}) {
    SCOPED_TRACE(std::string(platform::rawValue(g->provider)));
    std::vector<std::string> shown = g->tips;
    shown.insert(shown.end(), g->bestFor.begin(), g->bestFor.end());
    for (const auto& step : g->steps) {
      shown.push_back(step.title);
      if (step.description) shown.push_back(*step.description);
    }
    for (const auto& text : shown) EXPECT_FALSE(orvale::testing::namesAnotherPlatform(text)) << text;
  }
  EXPECT_EQ(ProviderHelpDatabase::appleSpeechGuide().steps[1].description,
            "On-Device Speech runs on this computer with PocketSphinx - no account or API key needed");
}

TEST(ProviderSetupGuide, KeyLinkConstruction) {
  const auto& apple = ProviderHelpDatabase::appleSpeechGuide();
  EXPECT_FALSE(apple.apiKeyURL.has_value());
  EXPECT_FALSE(apple.pricingURL.has_value());
  EXPECT_EQ(apple.websiteURL, apple.documentationURL);
  EXPECT_EQ(apple.steps[1].title, "That's it!");

  const auto& local = ProviderHelpDatabase::localGuide();
  EXPECT_EQ(local.apiKeyURL, apiKeyHelpURL(AIProvider::local));
  EXPECT_EQ(local.apiKeyURL, local.websiteURL);
  EXPECT_FALSE(local.pricingURL.has_value());

  const auto& google = ProviderHelpDatabase::googleGuide();
  EXPECT_NE(google.apiKeyURL, apiKeyHelpURL(AIProvider::google));  // the guide's own key page wins
  // An empty link would also differ from the help page, so the check above does not prove by
  // itself that a link is there.
  EXPECT_TRUE(google.apiKeyURL.has_value());
  EXPECT_EQ(ProviderHelpDatabase::openAIGuide().apiKeyURL, apiKeyHelpURL(AIProvider::openAI));
  EXPECT_EQ(ProviderHelpDatabase::openAIGuide().steps[3].title, "Click \"Create new secret key\"");

  // whisperKit has no help page, so the fallback in make finds nothing and the link stays empty.
  auto bare = ProviderSetupGuide::make(AIProvider::whisperKit, {}, {}, "", std::nullopt, {}, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt);
  EXPECT_FALSE(bare.apiKeyURL.has_value());
  auto step = SetupStep::make(1, "a", std::nullopt, std::nullopt);
  EXPECT_NE(step.id, SetupStep::make(1, "a", std::nullopt, std::nullopt).id);
}

}  // namespace
}  // namespace orvale
