/*
 * Fixes the stored names, addresses and paths of the three server kinds, then checks how settings
 * are built, how they pass through JSON and how test results compare. Building and reading treat
 * an empty address differently: make puts the kind's default in its place, while reading leaves it
 * empty, so both are tried here with the same empty text.
 */
#include "core/models/LocalProviderConfig.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(LocalProviderType, KindsAddressesAndPaths) {
  using T = LocalProviderType;
  // The order counts too: it is the order of the ORVALE_RAW_ENUM list.
  EXPECT_EQ(allCases<T>(), (std::vector<T>{T::ollama, T::lmStudio, T::openAICompatible}));
  EXPECT_EQ(decode<T>(Json("lm_studio")), T::lmStudio);
  EXPECT_EQ(decode<T>(Json("openai_compatible")), T::openAICompatible);
  // Stored names match exactly, letter case included, and the C++ enumerator names are not
  // accepted in their place.
  for (const char* bad : {"lmStudio", "openAICompatible", "Ollama", "LM_STUDIO"})
    EXPECT_THROW(decode<T>(Json(bad)), DecodingError) << bad;

  EXPECT_EQ(defaultURL(T::ollama), "http://localhost:11434");
  EXPECT_EQ(defaultURL(T::lmStudio), "http://localhost:1234");
  EXPECT_EQ(defaultURL(T::openAICompatible), "http://localhost:8080");
  EXPECT_EQ(modelsEndpoint(T::ollama), "/api/tags");
  EXPECT_EQ(modelsEndpoint(T::lmStudio), "/v1/models");
  EXPECT_EQ(modelsEndpoint(T::openAICompatible), "/v1/models");
  EXPECT_EQ(chatEndpoint(T::ollama), "/api/chat");
  EXPECT_EQ(generateEndpoint(T::lmStudio), "/v1/completions");
  EXPECT_EQ(defaultModel(T::lmStudio), "local-model");
  EXPECT_EQ(defaultModel(T::ollama), "llama3.2");
  EXPECT_EQ(defaultModel(T::openAICompatible), "gpt-6.1-terra");
  EXPECT_EQ(displayName(T::openAICompatible), "Other OpenAI-compatible");
  EXPECT_EQ(description(T::lmStudio), "LM Studio OpenAI-compatible server");
  EXPECT_NE(placeholderEndpoint(T::ollama), placeholderEndpoint(T::lmStudio));
  for (auto t : allCases<T>()) {
    EXPECT_EQ(defaultEndpoint(t), defaultURL(t));
    EXPECT_NE(defaultURL(t).back(), '/');
  }
}

TEST(LocalProviderConfig, OnlyAnEmptyBaseAddressIsReplaced) {
  auto lm = LocalProviderConfig::make(LocalProviderType::lmStudio, "", std::nullopt, "m", true, 10);
  EXPECT_EQ(lm.baseURL, "http://localhost:1234");
  EXPECT_EQ(LocalProviderConfig::make(LocalProviderType::openAICompatible, "", {}, {}, false, 5).baseURL,
            "http://localhost:8080");
  // Nothing is trimmed or checked: two spaces are not empty and stay, as does an address without a
  // scheme.
  EXPECT_EQ(LocalProviderConfig::make(LocalProviderType::ollama, "  ", {}, {}, true, 10).baseURL, "  ");
  EXPECT_EQ(LocalProviderConfig::make(LocalProviderType::ollama, "box:11434", {}, {}, true, 10).baseURL, "box:11434");

  LocalProviderConfig c;
  EXPECT_FALSE(c.hasAuthentication());
  // A token that is present but empty still counts as no authentication, so testing the optional
  // alone is not enough.
  c.authToken = "";
  EXPECT_FALSE(c.hasAuthentication());
  c.authToken = "t";
  EXPECT_TRUE(c.hasAuthentication());
  EXPECT_EQ(LocalProviderConfig::timeoutOptions(), (std::vector<std::int64_t>{5, 10, 20, 30, 60}));
}

TEST(LocalProviderConfig, JSONReadingRules) {
  auto c = decodeJSONText<LocalProviderConfig>(
      R"({"type":"lm_studio","baseURL":"http://192.168.1.50:1234","authToken":"configured","defaultModel":"qwen2.5",
          "streamingEnabled":false,"timeoutSeconds":30})");
  EXPECT_EQ(c.type, LocalProviderType::lmStudio);
  EXPECT_EQ(c.authToken, "configured");
  EXPECT_EQ(c.timeoutSeconds, 30);
  // The defaulted operator== compares every field, so a value changed on the way through JSON
  // shows up here.
  EXPECT_EQ(decode<LocalProviderConfig>(c.toJSON()), c);

  // Optional keys missing or null; an empty stored address stays empty.
  auto bare = decodeJSONText<LocalProviderConfig>(
      R"({"type":"ollama","baseURL":"","authToken":null,"streamingEnabled":true,"timeoutSeconds":10})");
  EXPECT_EQ(bare.baseURL, "");
  EXPECT_FALSE(bare.authToken);
  EXPECT_FALSE(bare.defaultModel);
  // An optional without a value is left out when written: authToken came in as null and its key is
  // gone.
  EXPECT_EQ(bare.toJSON(), parseJSON(R"({"type":"ollama","baseURL":"","streamingEnabled":true,"timeoutSeconds":10})"));

  // Each text has one fault: a missing required key, an unknown kind or a value of the wrong type.
  // The struct's default of 10 seconds does not stand in for a missing timeout, and the text "10"
  // is not turned into a number.
  for (const char* bad : {
           R"({"type":"ollama","baseURL":"x","streamingEnabled":true})",
           R"({"type":"ollama","baseURL":"x","timeoutSeconds":10})",
           R"({"type":"lmStudio","baseURL":"x","streamingEnabled":true,"timeoutSeconds":10})",
           R"({"type":"ollama","baseURL":"x","streamingEnabled":"yes","timeoutSeconds":10})",
           R"({"type":"ollama","baseURL":"x","streamingEnabled":true,"timeoutSeconds":"10"})",
           R"({"type":"ollama","baseURL":7,"streamingEnabled":true,"timeoutSeconds":10})",
       })
    EXPECT_THROW(decodeJSONText<LocalProviderConfig>(bad), DecodingError) << bad;
}

TEST(LocalProviderConnectionResult, Constructors) {
  // A pending result also has success false; what sets it apart from one made by failure is the
  // missing errorMessage.
  EXPECT_EQ(LocalProviderConnectionResult::pending(),
            (LocalProviderConnectionResult{false, std::nullopt, {}, std::nullopt}));
  auto ok = LocalProviderConnectionResult::succeeded(42, {"llama3.2"});
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.latencyMs, 42);
  EXPECT_FALSE(ok.errorMessage);
  EXPECT_EQ(LocalProviderConnectionResult::failure("a"), LocalProviderConnectionResult::failure("a"));
  EXPECT_NE(LocalProviderConnectionResult::failure("a"), LocalProviderConnectionResult::failure("b"));
}
