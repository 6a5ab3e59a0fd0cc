// The typical uses on the "Add AI Provider" sheet: each card adds its recommended provider
// while the sheet offers it, and says where that provider stands otherwise.
#include "app/screens/providers/ProviderRecommendationCard.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/screens/providers/AddAIProviderSheet.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvale {
namespace {

using namespace ui;

TEST(ProviderRecommendationCard, TheAddSheetAddsARecommendedProviderItOffers) {
  testing::CatalogueHome catalogue;
  // OpenAI is configured already: the sheet no longer offers it.
  std::vector<AIProvider> available = platform::allCases<AIProvider>();
  std::erase(available, AIProvider::openAI);
  std::vector<AIProvider> picked;
  TestHost host(AddAIProviderSheet{available, [&](AIProvider p) { picked.push_back(p); }, catalogue.manager.get()});
  host.showAllRows();
  host.pump();

  struct Case {
    std::string card;
    std::string offer;  // the card's part that is shown: add, added or local
    std::optional<AIProvider> adds;
  };
  const std::vector<Case> cases{
      {"justtranscription", "added", std::nullopt},
      {"transcriptiontranslation", "added", std::nullopt},
      {"besttranslationquality", "add", AIProvider::deepL},
      {"powermodeaiagents", "added", std::nullopt},
      {"privacyfirst", "local", std::nullopt},
      {"budgetconscious", "add", AIProvider::google},
  };
  ASSERT_EQ(ProviderRecommendations::all().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& r = ProviderRecommendations::all()[i];
    SCOPED_TRACE(c.card);
    const std::string id = "recommendation." + c.card;
    const Node card = host.get(byId(id));
    const std::string text = host.textOf(card);
    for (const auto& part : {r.useCase, r.description, r.reasoning, "Recommended: " + std::string(displayName(r.recommendedProvider))})
      EXPECT_NE(text.find(part), std::string::npos) << part;
    for (AIProvider alt : r.alternativeProviders) EXPECT_NE(text.find(std::string(displayName(alt))), std::string::npos);
    EXPECT_EQ(text.find("Also:") != std::string::npos, !r.alternativeProviders.empty());
    for (const char* offer : {"add", "added", "local"}) EXPECT_EQ(host.exists(byId(id + "." + offer)), c.offer == offer) << offer;
    if (c.adds) {
      picked.clear();
      host.tap(byId(id + ".add"));
      EXPECT_EQ(picked, std::vector<AIProvider>{*c.adds});
    }
  }
  EXPECT_TRUE(host.exists(byText("OpenAI is already added")));
  EXPECT_TRUE(host.exists(byText("Set it up with \"Add Local Model\" under Local Models")));

  // A capability chip narrows the list to providers: the uses step aside until "All".
  host.tap(byText("Translation"));
  EXPECT_FALSE(host.exists(byId("recommendation.besttranslationquality")));
  host.tap(byText("All"));
  EXPECT_TRUE(host.exists(byId("recommendation.besttranslationquality")));
}

}  // namespace
}  // namespace orvale
