/*
 * Compares pairs of small catalogue editions with detectChanges and checks which differences it
 * reports, in what order and with what texts. Each edition is decoded from JSON holding a single
 * provider, so a test states just the fields it varies. Most tests match change ids first, because
 * an id carries the kind, the provider and the new state or model, and then spot-check
 * description, detail and category. No state is shared between tests.
 */
#include "app/catalogue/ConfigChange.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
namespace json = orvale::platform::json;

namespace {
// A one-provider catalogue edition built from a small JSON fragment for that provider.
RemoteProviderConfig edition(const std::string& provider, const std::string& entry) {
  // The raw literals leave quotes and braces open on purpose: the first ends in the quote that
  // starts the provider's key, and the last "}}" closes the providers object and the document. The
  // entry must therefore be one complete JSON object.
  return RemoteProviderConfig::decode(R"({"version":"v","lastUpdated":"2026-11-01T00:00:00Z","schemaVersion":1,"providers":{")" +
                                      provider + "\":" + entry + "}}");
}

// Keeps the order of detection, so comparing with an expected list checks the sequence as well as
// the set.
std::vector<std::string> ids(const std::vector<ConfigChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(c.id());
  return out;
}
}  // namespace

TEST(ConfigChange, StatusChangeTexts) {
  auto before = edition("deepgram", R"({"displayName":"Deepgram","status":"operational","pricing":{}})");
  auto after = edition("deepgram", R"({"displayName":"Deepgram","status":"degraded","pricing":{}})");
  auto changes = detectChanges(before, after, {AIProvider::deepgram});
  ASSERT_EQ(changes.size(), 1u);
  // The id holds the new status and not the old one, so a later move to another status gets a
  // different id.
  EXPECT_EQ(changes[0].id(), "status-deepgram-degraded");
  EXPECT_EQ(changes[0].description(), "Status: Degraded");
  EXPECT_EQ(changes[0].detail(), "Deepgram \u2022 was Operational");
  EXPECT_EQ(changes[0].category(), ConfigChangeCategory::status);
}

// Three ways to get nothing: no earlier edition, a provider present in just one of the two
// (deepgram is missing before, openai after), and an empty list of providers to look at.
TEST(ConfigChange, NothingWithoutAPreviousEditionOrForProvidersMissingOnOneSide) {
  auto after = edition("deepgram", R"({"displayName":"Deepgram","status":"down","pricing":{}})");
  EXPECT_TRUE(detectChanges(std::nullopt, after, {AIProvider::deepgram}).empty());
  auto other = edition("openai", R"({"displayName":"OpenAI","status":"operational","pricing":{}})");
  EXPECT_TRUE(detectChanges(other, after, {AIProvider::deepgram, AIProvider::openAI}).empty());
  EXPECT_TRUE(detectChanges(after, after, {}).empty());
}

// The earlier edition has no powerMode at all, so what it offers counts as new. That one entry is
// expected twice, first as Formatting and then as Power Mode, with languages before models in
// each. The code "xx" is no known language and leaves no change, and "de" comes before "pl"
// although the JSON lists it second.
TEST(ConfigChange, LanguagesAndModelsOfANewCapabilityAndTheirOrder) {
  auto before = edition("openai", R"({"displayName":"OpenAI","status":"operational","pricing":{}})");
  auto after = edition("openai", R"({"displayName":"OpenAI","status":"operational","pricing":{},
    "powerMode":{"enabled":true,"languages":{"pl":"good","xx":"good","de":"experimental"},
                 "models":[{"id":"gpt-4o","name":"GPT-4o"}]}})");
  auto changes = detectChanges(before, after, {AIProvider::openAI});
  EXPECT_EQ(ids(changes), (std::vector<std::string>{"lang-openai-de-Formatting", "lang-openai-pl-Formatting",
                                                    "model-openai-gpt-4o-Formatting", "lang-openai-de-Power Mode",
                                                    "lang-openai-pl-Power Mode", "model-openai-gpt-4o-Power Mode"}));
  const auto& german = std::get<ConfigChange::NewLanguage>(changes[0].value());
  EXPECT_EQ(german.quality, LanguageSupportLevel::limited) << "a level text that is not a level counts as limited";
  EXPECT_EQ(changes[1].description(), flag(Language::polish) + " Polish now supported");
  EXPECT_EQ(changes[1].detail(), "OpenAI Formatting \u2022 Good");
  EXPECT_EQ(changes[2].description(), "GPT-4o now available");
  EXPECT_EQ(changes[2].detail(), "OpenAI Formatting");
}

// Only "en" (good to excellent) and "de" (unsupported to limited) go up. "es" and "fr" go down.
// "it" and "pt" have the unknown level "odd" on one side and are left out: were "odd" read as
// limited here, as it is for a new language, "it" would show up as an improvement.
TEST(ConfigChange, OnlyStrictlyBetterLevelsCountAsImproved) {
  auto before = edition("deepgram", R"({"displayName":"Deepgram","status":"operational","pricing":{},
    "transcription":{"enabled":true,"languages":{"en":"good","es":"excellent","fr":"limited","de":"unsupported","it":"odd","pt":"good"}}})");
  auto after = edition("deepgram", R"({"displayName":"Deepgram","status":"operational","pricing":{},
    "transcription":{"enabled":true,"languages":{"en":"excellent","es":"good","fr":"unsupported","de":"limited","it":"excellent","pt":"odd"}}})");
  auto changes = detectChanges(before, after, {AIProvider::deepgram});
  EXPECT_EQ(ids(changes), (std::vector<std::string>{"quality-deepgram-de-Transcription", "quality-deepgram-en-Transcription"}));
  EXPECT_EQ(changes[1].description(), flag(Language::english) + " English improved to Excellent");
  EXPECT_EQ(changes[1].detail(), "Deepgram Transcription \u2022 Good \u2192 Excellent");
  EXPECT_EQ(changes[0].detail(), "Deepgram Transcription \u2022 Not Supported \u2192 Limited");
}

TEST(ConfigChange, PricesMoveOnlyBeyondFivePerCentOfAComparablePrice) {
  struct Case {
    const char* oldPrice;
    const char* newPrice;
    const char* id;  // nullptr: no change
    double oldCost, newCost;
  };
  // Costs are brought to a common measure before the comparison. Per second 0.0001 x 60 and per 15
  // seconds 0.0015 x 4 are both 0.006 a minute, so a new unit alone is no change. From 0.006 to
  // 0.0062 is about 3.3 per cent and stays silent, while 0.0064 is about 6.7 per cent and is
  // reported. The character prices are expected as the cost of 500 characters, and the token
  // prices fit 100 input and 150 output tokens. An old price of 0 gives no ratio to judge by.
  const Case cases[] = {
      {R"({"unit":"minute","cost":0.006})", R"({"unit":"minute","cost":0.0062})", nullptr, 0, 0},
      {R"({"unit":"minute","cost":0.006})", R"({"unit":"minute","cost":0.0064})", "price-up-deepgram-m", 0.006, 0.0064},
      {R"({"unit":"second","cost":0.0001})", R"({"unit":"15seconds","cost":0.0015})", nullptr, 0, 0},
      {R"({"unit":"minute","cost":0.006})", R"({"unit":"15seconds","cost":0.001})", "price-down-deepgram-m", 0.006, 0.004},
      {R"({"unit":"character","cost":0.00002})", R"({"unit":"character","cost":0.00003})", "price-up-deepgram-m", 0.01, 0.015},
      {R"({"inputPerMToken":1.0,"outputPerMToken":2.0})", R"({"inputPerMToken":2.0,"outputPerMToken":2.0})", "price-up-deepgram-m",
       0.0004, 0.0005},
      {R"({"cost":0.5})", R"({"cost":0.9})", nullptr, 0, 0},  // no unit and no tokens: 0, never a change
      {R"({"unit":"minute","cost":0})", R"({"unit":"minute","cost":1})", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    auto make = [](const char* price) {
      // The second model costs the same in both editions, so expecting a single change also shows
      // that an unchanged price adds nothing.
      return edition("deepgram", std::string(R"({"displayName":"Deepgram","status":"operational","pricing":{"m":)") + price +
                                     R"(,"only-here":{"unit":"minute","cost":1}}})");
    };
    auto changes = detectChanges(make(c.oldPrice), make(c.newPrice), {AIProvider::deepgram});
    if (c.id == nullptr) {
      EXPECT_TRUE(changes.empty()) << c.oldPrice << " -> " << c.newPrice;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u) << c.oldPrice << " -> " << c.newPrice;
    EXPECT_EQ(changes[0].id(), c.id);
    std::visit(
        [&](const auto& v) {
          // The visitor is compiled for each kind of change, including those without costs, so the
          // check exists only where the field does. The id compared above already fixes which kind
          // is held.
          if constexpr (requires { v.oldCost; }) {
            EXPECT_NEAR(v.oldCost, c.oldCost, 1e-12);
            EXPECT_NEAR(v.newCost, c.newCost, 1e-12);
          }
        },
        changes[0].value());
  }
  auto rise = detectChanges(edition("deepgram", R"({"displayName":"Deepgram","status":"operational","pricing":{"nova-2":{"unit":"minute","cost":0.006}}})"),
                            edition("deepgram", R"({"displayName":"Deepgram","status":"operational","pricing":{"nova-2":{"unit":"minute","cost":0.0064}}})"),
                            {AIProvider::deepgram});
  ASSERT_EQ(rise.size(), 1u);
  EXPECT_EQ(rise[0].description(), "nova-2 price increased");
  // Four decimals are shown, so 0.006 is padded to $0.0060.
  EXPECT_EQ(rise[0].detail(), "Deepgram \u2022 $0.0060 \u2192 $0.0064");
  EXPECT_EQ(rise[0].category(), ConfigChangeCategory::pricing);
}

TEST(ConfigChange, CategoryRawValuesAndLevelTexts) {
  EXPECT_EQ(platform::rawValue(ConfigChangeCategory::languages), "Languages");
  EXPECT_EQ(platform::rawValue(ConfigChangeCategory::status), "Status");
  EXPECT_EQ(changeText(LanguageSupportLevel::unsupported), "Not Supported");
}
