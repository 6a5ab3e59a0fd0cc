/*
 * Checks the catalogue's reading, writing and equality against one sample document. The first test
 * decodes it, encodes the result and decodes that again; the second breaks one place at a time and
 * expects the whole read to throw; the third alters the parsed tree and compares the outcome with
 * the untouched catalogue. The altering tests work on the tree and call fromJSON directly, which
 * skips the text parser.
 */
#include "app/catalogue/RemoteProviderConfig.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
namespace json = orvale::platform::json;

namespace {
// The sample mixes the shapes a reader must cope with: an explicit null (translation), a key no
// struct has (futureKey), a model without isDefault, and both per-unit and per-token prices. Later
// tests index into it by name and position, so changing it affects them too.
const char* kDocument = R"({
  "version": "2026.11.1", "lastUpdated": "2026-11-01T00:00:00Z", "schemaVersion": 1,
  "providers": {
    "deepgram": {
      "displayName": "Deepgram", "status": "operational",
      "transcription": {"enabled": true,
        "models": [{"id": "nova-2", "name": "Nova-2", "isDefault": true}, {"id": "base", "name": "Base"}],
        "languages": {"en": "excellent", "arz": "experimental"}, "features": ["Streaming"]},
      "translation": null,
      "pricing": {"nova-2": {"unit": "minute", "cost": 0.0043}, "base": {"unit": "minute", "cost": 0.0125}},
      "apiKeyUrl": "https://console.deepgram.com/", "futureKey": [1, 2]
    },
    "anthropic": {"displayName": "Anthropic Claude", "status": "degraded",
      "pricing": {"claude-3-5-haiku-latest": {"inputPerMToken": 0.8, "outputPerMToken": 4.0}}}
  }
})";

// Parses afresh on each call, so a change made to one tree cannot leak into the next case.
json::Json document() { return json::parseJSON(kDocument); }
}  // namespace

TEST(RemoteProviderConfig, ReadsTheDocumentAndWritesItBackWithoutNulls) {
  auto config = RemoteProviderConfig::decode(kDocument);
  EXPECT_EQ(config.version, "2026.11.1");
  EXPECT_EQ(platform::formatISO8601(config.lastUpdated), "2026-11-01T00:00:00Z");
  const auto& deepgram = config.providers.at("deepgram");
  EXPECT_EQ(deepgram.status, ProviderOperationalStatus::operational);
  ASSERT_TRUE(deepgram.transcription);
  EXPECT_FALSE(deepgram.translation) << "a null capability reads as absent";
  EXPECT_EQ(deepgram.transcription->languages->at("arz"), "experimental") << "level texts are kept as written";
  EXPECT_EQ(deepgram.transcription->models->at(0).isDefault, true);
  // This tests that the optional is empty, not that it holds false: an optional holding false
  // would count as true here and fail.
  EXPECT_FALSE(deepgram.transcription->models->at(1).isDefault);
  EXPECT_EQ(config.providers.at("anthropic").pricing.at("claude-3-5-haiku-latest").outputPerMToken, 4.0);

  std::string text = config.encoded();
  // The null translation and the unset optionals must vanish from the text. This works because no
  // string in the sample contains the word null.
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_NE(text.find("\"lastUpdated\":\"2026-11-01T00:00:00Z\""), std::string::npos);
  // Equality compares every field, so this covers those not checked one by one above.
  EXPECT_EQ(RemoteProviderConfig::decode(text), config);
}

TEST(RemoteProviderConfig, AnyBrokenPartFailsTheWholeDocument) {
  struct Case {
    const char* what;
    std::function<void(json::Json&)> breakIt;
  };
  // Each case breaks one thing at a different depth, from the top-level keys down to a single
  // price or language level, to show that errors in nested readers reach the top.
  const Case cases[] = {
      {"missing version", [](json::Json& j) { j.erase("version"); }},
      {"missing lastUpdated", [](json::Json& j) { j.erase("lastUpdated"); }},
      {"date with fractional seconds", [](json::Json& j) { j["lastUpdated"] = "2026-11-01T00:00:00.5Z"; }},
      {"date as a number", [](json::Json& j) { j["lastUpdated"] = 100.0; }},
      {"schemaVersion as text", [](json::Json& j) { j["schemaVersion"] = "1"; }},
      {"provider without pricing", [](json::Json& j) { j["providers"]["anthropic"].erase("pricing"); }},
      {"unknown status", [](json::Json& j) { j["providers"]["deepgram"]["status"] = "maintenance"; }},
      {"capability without enabled", [](json::Json& j) { j["providers"]["deepgram"]["transcription"].erase("enabled"); }},
      {"model without name", [](json::Json& j) { j["providers"]["deepgram"]["transcription"]["models"][1].erase("name"); }},
      {"cost as text", [](json::Json& j) { j["providers"]["deepgram"]["pricing"]["base"]["cost"] = "0.01"; }},
      {"level as a number", [](json::Json& j) { j["providers"]["deepgram"]["transcription"]["languages"]["en"] = 3; }},
  };
  for (const auto& c : cases) {
    auto j = document();
    c.breakIt(j);
    // The error type matters as well as the failure: an exception unrelated to DecodingError would
    // fail the case.
    EXPECT_THROW(RemoteProviderConfig::fromJSON(j), json::DecodingError) << c.what;
  }
  auto j = document();
  j["providers"]["anthropic"]["pricing"] = json::Json::object();
  EXPECT_NO_THROW(RemoteProviderConfig::fromJSON(j)) << "an empty pricing map is valid";
}

TEST(RemoteProviderConfig, EqualityFollowsMapsByKeyAndListsByOrder) {
  auto a = RemoteProviderConfig::decode(kDocument);
  auto reordered = document();
  // Builds the providers with anthropic first, where the sample has deepgram first. The structs
  // hold them in a map sorted by key, so the order of arrival leaves no trace.
  json::Json providers = json::Json::object();
  providers["anthropic"] = reordered["providers"]["anthropic"];
  providers["deepgram"] = reordered["providers"]["deepgram"];
  reordered["providers"] = providers;
  EXPECT_EQ(RemoteProviderConfig::fromJSON(reordered), a);

  auto swapped = document();
  auto& models = swapped["providers"]["deepgram"]["transcription"]["models"];
  // Models sit in a vector, so exchanging nova-2 and base gives an unequal catalogue although the
  // same two entries are present.
  std::swap(models[0], models[1]);
  EXPECT_NE(RemoteProviderConfig::fromJSON(swapped), a);

  auto explicitFalse = document();
  // Index 1 is the base model, which has no isDefault in the sample.
  explicitFalse["providers"]["deepgram"]["transcription"]["models"][1]["isDefault"] = false;
  EXPECT_NE(RemoteProviderConfig::fromJSON(explicitFalse), a) << "isDefault false differs from absent";
}
