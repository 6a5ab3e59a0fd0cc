/*
 * Pins the stored form of engine types and selections, and the distinctions that equality, hashing
 * and display names must keep. The type tests cover both JSON shapes, rejected input, and engines
 * that exist as a cloud provider and as a local engine. The selection test then adds the optional
 * model, where absent and empty are different values throughout.
 */
#include "core/models/ProviderSelection.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

using C = ProviderUsageCategory;

TEST(ProviderType, JSONForms) {
  EXPECT_EQ(ProviderType::cloud(AIProvider::openAI).toJSON(), parseJSON(R"({"type":"cloud","cloudProvider":"openai"})"));
  EXPECT_EQ(ProviderType::local(LocalModelType::ollama).toJSON(), parseJSON(R"({"type":"local","localType":"ollama"})"));

  struct Case {
    const char* json;
    ProviderType expected;
  };
  const Case cases[] = {
      {R"({"type":"cloud","cloudProvider":"parakeetMLX"})", ProviderType::cloud(AIProvider::parakeetMLX)},
      {R"({"type":"local","localType":"apple_translation"})", ProviderType::local(LocalModelType::appleTranslation)},
      // Every "type" other than exactly "cloud" is local.
      {R"({"type":"LOCAL","localType":"ollama"})", ProviderType::local(LocalModelType::ollama)},
      {R"({"type":"Cloud","localType":"ollama"})", ProviderType::local(LocalModelType::ollama)},
      // The key of the other case is ignored.
      {R"({"type":"cloud","cloudProvider":"openai","localType":"ollama"})", ProviderType::cloud(AIProvider::openAI)},
  };
  // Two of these rows carry a "type" that differs from "cloud" or "local" only by case, and both
  // land on the local engine.
  for (const auto& c : cases) EXPECT_EQ(decodeJSONText<ProviderType>(c.json), c.expected) << c.json;

  // In order: no type, a cloud type without its provider, a provider in the wrong case, "Cloud"
  // read as local and so lacking localType, a name that is not a stored local engine, and a type
  // that is not a string.
  for (const char* bad : {R"({"cloudProvider":"openai"})", R"({"type":"cloud"})",
                          R"({"type":"cloud","cloudProvider":"OpenAI"})", R"({"type":"Cloud","cloudProvider":"openai"})",
                          R"({"type":"local","localType":"whisperKit"})", R"({"type":1,"localType":"ollama"})"})
    EXPECT_THROW(decodeJSONText<ProviderType>(bad), DecodingError) << bad;
}

TEST(ProviderType, NamesLocalityAndTasks) {
  auto cloudWhisper = ProviderType::cloud(AIProvider::whisperKit);
  auto localWhisper = ProviderType::local(LocalModelType::whisperKit);
  // The same engine name in the two cases gives two distinct values, although the user sees the
  // same name and icon for both.
  EXPECT_NE(cloudWhisper, localWhisper);
  EXPECT_NE(std::hash<ProviderType>{}(cloudWhisper), std::hash<ProviderType>{}(localWhisper));
  EXPECT_FALSE(cloudWhisper.isLocal());
  EXPECT_TRUE(localWhisper.isLocal());
  EXPECT_EQ(cloudWhisper.displayName(), localWhisper.displayName());
  EXPECT_EQ(cloudWhisper.icon(), localWhisper.icon());
  // A provider that is itself called local still counts as cloud, because only the variant case
  // decides.
  EXPECT_FALSE(ProviderType::cloud(AIProvider::local).isLocal());
  EXPECT_TRUE(ProviderType::cloud(AIProvider::appleSpeech).isCloud());

  EXPECT_EQ(ProviderType::cloud(AIProvider::anthropic).shortName(), "Claude");
  EXPECT_EQ(ProviderType::local(LocalModelType::appleIntelligence).shortName(), "On-Device Language Model");
  EXPECT_EQ(ProviderType::local(LocalModelType::lmStudio).icon(), "display");

  auto ai = ProviderType::local(LocalModelType::appleIntelligence);
  EXPECT_TRUE(ai.supports(C::powerMode));
  EXPECT_FALSE(ai.supports(C::transcription));
  EXPECT_TRUE(ProviderType::cloud(AIProvider::deepL).supports(C::translation));
  // Runs over every enumerator, so an engine added later that claims formatting support will fail
  // here.
  for (auto p : allCases<AIProvider>()) EXPECT_FALSE(ProviderType::cloud(p).supports(C::formatting));
  for (auto t : allCases<LocalModelType>()) EXPECT_FALSE(ProviderType::local(t).supports(C::formatting));
}

TEST(ProviderSelection, DisplayNameJSONAndHashing) {
  // An empty model is still a model: the separating space is added and nothing follows it.
  ProviderSelection empty{ProviderType::cloud(AIProvider::openAI), ""};
  EXPECT_EQ(empty.displayName(), "OpenAI ");
  EXPECT_EQ((ProviderSelection{ProviderType::cloud(AIProvider::openAI), "gpt-4o-mini"}).displayName(), "OpenAI gpt-4o-mini");
  EXPECT_EQ((ProviderSelection{ProviderType::local(LocalModelType::ollama), std::nullopt}).displayName(), "Ollama");
  // The device's recogniser has one model: its name says nothing more.
  EXPECT_EQ((ProviderSelection{ProviderType::cloud(AIProvider::appleSpeech), "on-device"}).displayName(),
            std::string(displayName(AIProvider::appleSpeech)));

  auto s = decodeJSONText<ProviderSelection>(
      R"({"providerType":{"type":"local","localType":"lm_studio"},"model":"qwen2.5-7b-instruct"})");
  EXPECT_EQ(s.providerType, ProviderType::local(LocalModelType::lmStudio));
  EXPECT_EQ(s.model, "qwen2.5-7b-instruct");
  EXPECT_TRUE(s.isLocal());
  EXPECT_EQ(decode<ProviderSelection>(s.toJSON()), s);
  // A null model reads as absent and is then left out when written, so null does not survive a
  // round trip as a key.
  auto noModel = decodeJSONText<ProviderSelection>(R"({"providerType":{"type":"cloud","cloudProvider":"deepl"},"model":null})");
  EXPECT_FALSE(noModel.model);
  EXPECT_FALSE(noModel.toJSON().contains("model"));
  EXPECT_THROW(decodeJSONText<ProviderSelection>(R"({"model":"x"})"), DecodingError);
  // A model of the wrong type is an error, not treated as absent.
  EXPECT_THROW(decodeJSONText<ProviderSelection>(R"({"providerType":{"type":"cloud","cloudProvider":"openai"},"model":5})"),
               DecodingError);

  // Needs the hash and equality to agree. The lookups below find the empty-model entry but not the
  // same provider with no model, so the two may not be merged.
  std::unordered_set<ProviderSelection> set{empty, noModel, s};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(ProviderSelection{ProviderType::cloud(AIProvider::openAI), ""}));
  EXPECT_FALSE(set.contains(ProviderSelection{ProviderType::cloud(AIProvider::openAI), std::nullopt}));
}
