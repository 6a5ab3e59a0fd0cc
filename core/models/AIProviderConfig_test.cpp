#include "core/models/AIProviderConfig.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

using C = ProviderUsageCategory;

namespace {
// A list as the settings store writes it under configuredAIProviders.
const char* kStoredList = R"([
  {"provider":"openai","apiKey":"configured","usageCategories":["transcription","power_mode","translation"],
   "transcriptionModel":"gpt-4o-transcribe","translationModel":"gpt-4o-mini","formattingModel":"gpt-4o-mini",
   "powerModeModel":"gpt-4o-mini"},
  {"provider":"local","apiKey":"","usageCategories":["translation","power_mode","transcription"],
   "localConfig":{"type":"ollama","baseURL":"http://localhost:11434","streamingEnabled":true,"timeoutSeconds":10},
   "cachedModels":["llama3.2:latest","whisper-large-v3"]},
  {"provider":"azure","apiKey":"configured","usageCategories":["translation"],"translationModel":"default",
   "formattingModel":"default","powerModeModel":"default","azureRegion":"westeurope","futureKey":{"a":1}},
  {"provider":"google","apiKey":"configured","usageCategories":["transcription","transcription"],
   "googleProjectId":"my-project-123","endpoint":null}
])";
}  // namespace

TEST(AIProviderConfig, ReadsTheStoredListAndWritesItBack) {
  auto list = decodeJSONText<std::vector<AIProviderConfig>>(kStoredList);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].usageCategories, (std::set<C>{C::transcription, C::translation, C::powerMode}));
  ASSERT_TRUE(list[1].localConfig);
  EXPECT_EQ(list[1].localConfig->type, LocalProviderType::ollama);
  EXPECT_EQ(list[2].azureRegion, "westeurope");
  EXPECT_EQ(list[3].usageCategories, (std::set<C>{C::transcription}));  // duplicates collapse
  EXPECT_FALSE(list[3].endpoint);
  EXPECT_FALSE(list[3].transcriptionModel) << "reading applies no defaults";
  for (const auto& c : list) EXPECT_EQ(decode<AIProviderConfig>(c.toJSON()), c);

  // All optionals absent: exactly the three required keys.
  AIProviderConfig bare;
  bare.provider = AIProvider::deepgram;
  EXPECT_EQ(bare.toJSON(), parseJSON(R"({"provider":"deepgram","apiKey":"","usageCategories":[]})"));
  EXPECT_EQ(decode<AIProviderConfig>(bare.toJSON()), bare);
}

TEST(AIProviderConfig, RejectsBrokenRecords) {
  const char* bad[] = {
      R"({"apiKey":"","usageCategories":[]})",
      R"({"provider":"openai","usageCategories":[]})",
      R"({"provider":"openai","apiKey":""})",
      R"({"provider":"OpenAI","apiKey":"","usageCategories":[]})",
      R"({"provider":"openai","apiKey":"","usageCategories":["powerMode"]})",
      R"({"provider":"openai","apiKey":"","usageCategories":"transcription"})",
      R"({"provider":"openai","apiKey":null,"usageCategories":[]})",
      R"({"provider":"openai","apiKey":"","usageCategories":[],"cachedModels":[1]})",
      R"({"provider":"local","apiKey":"","usageCategories":[],"localConfig":{"type":"ollama","baseURL":""}})",
      R"({"provider":"openai","apiKey":"","usageCategories":[],"transcriptionModel":4})",
  };
  for (const char* j : bad) EXPECT_THROW(decodeJSONText<AIProviderConfig>(j), DecodingError) << j;

  try {
    decodeJSONText<std::vector<AIProviderConfig>>(
        R"([{"provider":"openai","apiKey":"","usageCategories":[]},{"provider":"mistral","apiKey":"","usageCategories":[]}])");
    ADD_FAILURE();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.path(), "[1].provider");
  }
}

TEST(AIProviderConfig, EncodedCopiesNeverCarryAKeyOrToken) {
  auto openAI = AIProviderConfig::make(AIProvider::openAI, "sk-live-123456");
  Json stored = openAI.toJSON();
  EXPECT_EQ(stored["apiKey"], "configured");
  EXPECT_EQ(dumpJSON(stored).find("sk-live"), std::string::npos);
  EXPECT_EQ(openAI.apiKey, "sk-live-123456") << "the record in memory keeps its key";
  EXPECT_EQ(decode<AIProviderConfig>(stored), openAI.storedCopy());
  EXPECT_TRUE(decode<AIProviderConfig>(stored).isConfigured());

  auto noKey = AIProviderConfig::make(AIProvider::deepgram, "");
  EXPECT_EQ(noKey.toJSON()["apiKey"], "");
  EXPECT_FALSE(decode<AIProviderConfig>(noKey.toJSON()).isConfigured());

  auto local = AIProviderConfig::make(
      AIProvider::local, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      LocalProviderConfig::make(LocalProviderType::openAICompatible, "https://llm.lan", "tok-secret", "m", true, 30));
  Json localJSON = local.toJSON();
  EXPECT_FALSE(localJSON["localConfig"].contains("authToken")) << dumpJSON(localJSON);
  EXPECT_EQ(localJSON["localConfig"]["baseURL"], "https://llm.lan") << "the rest of the server's record stays";
  EXPECT_EQ(dumpJSON(localJSON).find("tok-secret"), std::string::npos);
  EXPECT_EQ(local.effectiveAuthToken(), "tok-secret");

  auto emptyToken = local;
  emptyToken.localConfig->authToken = "";
  EXPECT_FALSE(emptyToken.toJSON()["localConfig"].contains("authToken"));
  emptyToken.localConfig->authToken.reset();
  EXPECT_FALSE(emptyToken.toJSON()["localConfig"].contains("authToken"));

  // Copies written with the token's marker, or with the token itself, still read.
  for (const char* token : {"configured", "tok-old-release"}) {
    auto old = decodeJSONText<AIProviderConfig>(
        std::string(R"({"provider":"local","apiKey":"","usageCategories":["formatting"],"localConfig":{"type":"ollama",)") +
        R"("baseURL":"http://127.0.0.1:11434","authToken":")" + token + R"(","streamingEnabled":false,"timeoutSeconds":30}})");
    ASSERT_TRUE(old.localConfig);
    EXPECT_EQ(old.localConfig->authToken, token);
    EXPECT_FALSE(old.toJSON()["localConfig"].contains("authToken"));
  }

  // A copy written before this rule, still holding a real key, reads like any other.
  auto legacy = decodeJSONText<AIProviderConfig>(R"({"provider":"anthropic","apiKey":"sk-ant-old","usageCategories":[]})");
  EXPECT_EQ(legacy.apiKey, "sk-ant-old");
  EXPECT_EQ(legacy.toJSON()["apiKey"], "configured");
}

TEST(AIProviderConfig, OneKeychainAccountPerProvider) {
  std::set<std::string> accounts;
  for (auto p : allCases<AIProvider>()) {
    accounts.insert(AIProviderConfig::apiKeyKeychainAccount(p));
    accounts.insert(AIProviderConfig::authTokenKeychainAccount(p));
  }
  EXPECT_EQ(accounts.size(), 24u) << "the on-device engines must not share the local server's item";
  EXPECT_EQ(AIProviderConfig::apiKeyKeychainAccount(AIProvider::openAI), "orvale.apikey.openai");
  EXPECT_EQ(AIProviderConfig::apiKeyKeychainAccount(AIProvider::parakeetMLX), "orvale.apikey.parakeetMLX");
}

TEST(AIProviderConfig, InitialiserDefaultsFromTheCatalogue) {
  struct Row {
    AIProvider p;
    std::set<C> categories;
    std::optional<std::string> stt, llm;
    bool hasLocal;
  };
  const Row rows[] = {
      {AIProvider::openAI, {C::transcription, C::translation, C::powerMode}, "gpt-4o-transcribe", "gpt-4o-mini", false},
      {AIProvider::anthropic, {C::translation, C::powerMode}, std::nullopt, "claude-sonnet-4-6", false},
      {AIProvider::google, {C::transcription, C::translation, C::powerMode}, "default", "gemini-3.8-flash", false},
      {AIProvider::elevenLabs, {C::transcription}, "scribe_v2", std::nullopt, false},
      {AIProvider::local, {C::transcription, C::translation, C::powerMode}, std::nullopt, std::nullopt, true},
      {AIProvider::deepL, {C::translation}, std::nullopt, "default", false},
      {AIProvider::appleSpeech, {C::transcription}, "on-device", std::nullopt, true},
      {AIProvider::whisperKit, {C::transcription}, std::nullopt, std::nullopt, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(rawValue(r.p)));
    auto c = AIProviderConfig::make(r.p, "k");
    EXPECT_EQ(c.usageCategories, r.categories);
    EXPECT_EQ(c.transcriptionModel, r.stt);
    EXPECT_EQ(c.translationModel, r.llm);
    EXPECT_EQ(c.formattingModel, r.llm);
    EXPECT_EQ(c.powerModeModel, r.llm);
    EXPECT_EQ(c.localConfig.has_value(), r.hasLocal);
    EXPECT_EQ(c.id(), rawValue(r.p));
  }
  auto local = AIProviderConfig::make(AIProvider::local, "");
  EXPECT_EQ(*local.localConfig, LocalProviderConfig::make(LocalProviderType::ollama, "http://localhost:11434",
                                                          std::nullopt, std::nullopt, true, 10));
  // Passed values are kept, also for a cloud provider's local settings.
  auto custom = AIProviderConfig::make(AIProvider::openAI, "k", "https://proxy", std::set<C>{C::formatting}, "whisper-1");
  EXPECT_EQ(custom.usageCategories, (std::set<C>{C::formatting}));
  EXPECT_EQ(custom.transcriptionModel, "whisper-1");
  EXPECT_EQ(custom.endpoint, "https://proxy");
}

TEST(AIProviderConfig, ConfigurationTests) {
  auto local = AIProviderConfig::make(AIProvider::local, "");
  EXPECT_TRUE(local.isConfigured());
  EXPECT_EQ(local.effectiveBaseURL(), "http://localhost:11434");

  auto emptyBase = local;
  emptyBase.endpoint = "http://fallback:11434";
  emptyBase.localConfig->baseURL = "";
  EXPECT_FALSE(emptyBase.isConfigured());
  EXPECT_EQ(emptyBase.effectiveBaseURL(), "");

  auto decoded = decodeJSONText<AIProviderConfig>(
      R"({"provider":"local","apiKey":"","usageCategories":[],"endpoint":"http://box:11434"})");
  EXPECT_EQ(decoded.effectiveBaseURL(), "http://box:11434");
  EXPECT_FALSE(decoded.effectiveAuthToken());
  EXPECT_FALSE(decoded.isConfigured());

  auto cloud = AIProviderConfig::make(AIProvider::deepgram, "");
  EXPECT_FALSE(cloud.isConfigured());
  EXPECT_TRUE(cloud.isLocalProviderConfigured());
  EXPECT_FALSE(cloud.effectiveBaseURL());
  cloud.apiKey = "configured";
  EXPECT_TRUE(cloud.isConfigured());

  auto anthropic = AIProviderConfig::make(AIProvider::anthropic, "k", std::nullopt,
                                          std::set<C>{C::transcription, C::translation});
  EXPECT_FALSE(anthropic.isConfiguredForTranscription());
  EXPECT_TRUE(anthropic.isConfiguredForTranslation());
  EXPECT_FALSE(anthropic.isConfiguredForPowerMode());
  EXPECT_EQ(anthropic.model(C::formatting), "claude-sonnet-4-6");
}

TEST(AIProviderConfig, AvailableModelsAndSummaries) {
  auto local = AIProviderConfig::make(AIProvider::local, "");
  local.cachedModels = std::vector<std::string>{"Whisper-Large-V3", "llama3.2"};
  EXPECT_EQ(local.availableModels(C::transcription), (std::vector<std::string>{"Whisper-Large-V3"}));
  EXPECT_EQ(local.availableModels(C::translation), (std::vector<std::string>{"llama3.2"}));
  // A server's listing offers for chat only what a chat request can use, and nothing for speech
  // that its names do not call speech.
  local.cachedModels = std::vector<std::string>{"llama3.2", "qwen2.5", "nomic-embed-text", "dall-e-3", "tts-1"};
  EXPECT_TRUE(local.availableModels(C::transcription).empty());
  EXPECT_EQ(local.availableModels(C::powerMode), (std::vector<std::string>{"llama3.2", "qwen2.5"}));
  local.cachedModels = std::vector<std::string>{};
  EXPECT_TRUE(local.availableModels(C::powerMode).empty());

  // A cloud provider's stored listing is all it offers: the catalogue only before any listing
  // (Google's listing is Gemini's, so its speech models stay the catalogue's).
  auto openAI = AIProviderConfig::make(AIProvider::openAI, "k");
  openAI.cachedModels = std::vector<std::string>{"gpt-4.1", "gpt-image-1", "gpt-4o-mini-tts", "gpt-4o-realtime-preview", "o3-pro"};
  EXPECT_TRUE(openAI.availableModels(C::transcription).empty());
  EXPECT_EQ(openAI.availableModels(C::formatting), (std::vector<std::string>{"gpt-4.1"}));
  auto google = AIProviderConfig::make(AIProvider::google, "k");
  google.cachedModels = std::vector<std::string>{"gemini-3.8-flash", "gemini-embedding-001"};
  EXPECT_EQ(google.availableModels(C::transcription), availableSTTModels(AIProvider::google));
  EXPECT_EQ(google.availableModels(C::powerMode), (std::vector<std::string>{"gemini-3.8-flash"}));
  EXPECT_FALSE(google.listsModelsFor(C::transcription));
  EXPECT_TRUE(google.listsModelsFor(C::powerMode));
  openAI.cachedModels = std::vector<std::string>{"whisper-1", "gpt-4o-transcribe", "gpt-4o"};
  EXPECT_EQ(openAI.availableModels(C::transcription), (std::vector<std::string>{"whisper-1", "gpt-4o-transcribe"}));
  EXPECT_EQ(openAI.availableModels(C::powerMode), (std::vector<std::string>{"gpt-4o"}));
  openAI.cachedModels = std::nullopt;
  EXPECT_EQ(openAI.availableModels(C::formatting), availableLLMModels(AIProvider::openAI));
  auto deepgram = AIProviderConfig::make(AIProvider::deepgram, "k");
  deepgram.cachedModels = std::vector<std::string>{"nova-3"};
  EXPECT_EQ(deepgram.availableModels(C::transcription), (std::vector<std::string>{"nova-3"})) << "a speech-only provider's names need not say so";

  EXPECT_EQ(openAI.modelSummary(), "gpt-4o-transcribe, gpt-4o-mini");
  EXPECT_EQ(openAI.detailedModelSummary(),
            (std::vector<std::pair<C, std::string>>{{C::transcription, "gpt-4o-transcribe"},
                                                    {C::translation, "gpt-4o-mini"},
                                                    {C::powerMode, "gpt-4o-mini"}}));
  auto formattingOnly = AIProviderConfig::make(AIProvider::openAI, "k", std::nullopt, std::set<C>{C::formatting});
  EXPECT_EQ(formattingOnly.modelSummary(), "Not configured");
  EXPECT_TRUE(formattingOnly.detailedModelSummary().empty());
}
