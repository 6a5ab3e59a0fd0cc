/*
 * Pins down the content rules of the recommendation list: the order of its entries, identities
 * that are distinct and stable, and which providers may appear where.
 */
#include "core/ui/ProviderRecommendations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace orvale {
namespace {

TEST(ProviderRecommendations, SixEntriesInOrderWithStableDistinctIds) {
  const auto& all = ProviderRecommendations::all();
  std::vector<std::string> useCases;
  std::set<platform::UUID> ids;
  // Collecting the identities in a set drops duplicates, so a size of six proves them distinct.
  for (auto& r : all) useCases.push_back(r.useCase), ids.insert(r.id);
  EXPECT_EQ(useCases, (std::vector<std::string>{"Just Transcription", "Transcription + Translation", "Best Translation Quality",
                                                "Power Mode & AI Agents", "Privacy First", "Budget Conscious"}));
  EXPECT_EQ(ids.size(), 6u);
  // Identities are random, so a list rebuilt on the second call would fail here.
  EXPECT_EQ(ProviderRecommendations::all()[0].id, all[0].id);
  EXPECT_EQ(all[2].recommendedProvider, AIProvider::deepL);
  EXPECT_EQ(all[5].iconColor, NamedColor::yellow);

  for (auto& r : all) {
    if (r.useCase == "Privacy First")
      EXPECT_TRUE(r.alternativeProviders.empty());
    else
      EXPECT_TRUE(r.alternativeProviders.size() == 2 || r.alternativeProviders.size() == 3) << r.useCase;
    // An alternative that repeats the recommended provider would offer no choice.
    EXPECT_EQ(std::count(r.alternativeProviders.begin(), r.alternativeProviders.end(), r.recommendedProvider), 0);
    // These four must appear neither as a recommendation nor as an alternative, so a new entry
    // that uses one of them fails here.
    for (AIProvider never : {AIProvider::appleSpeech, AIProvider::whisperKit, AIProvider::parakeetMLX, AIProvider::azure}) {
      EXPECT_NE(r.recommendedProvider, never);
      EXPECT_EQ(std::count(r.alternativeProviders.begin(), r.alternativeProviders.end(), never), 0);
    }
  }
}

}  // namespace
}  // namespace orvale
