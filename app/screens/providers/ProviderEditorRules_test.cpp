/*
 * Exercises the form rules as plain function calls, without a network or a sheet. Most cases
 * follow the path a form takes: build a configuration, load it into a state, change a few fields,
 * then ask a rule about the pair. Check outcomes are written straight into the state, in place of
 * running a check. Where many inputs share one rule, a table holds an edit and the expected answer
 * for each row.
 */
#include "app/screens/providers/ProviderEditorRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvale {
namespace {

using Cat = ProviderUsageCategory;

// Sets the provider and nothing else, so optional parts such as localConfig stay absent.
// AIProviderConfig::make differs there: for a local provider it supplies a localConfig, which
// other tests here dereference.
AIProviderConfig bareConfig(AIProvider provider) {
  AIProviderConfig c;
  c.provider = provider;
  return c;
}

// Covers what the fields start as when the configuration says nothing, and which stored values are
// passed over.
TEST(ProviderEditorRules, Load) {
  // With no localConfig the type and address come from the loader's fallback, while streaming and
  // the timeout of 10 are the state's own initial values.
  auto fresh = ProviderEditorRules::loadConfiguration(bareConfig(AIProvider::local));
  EXPECT_EQ(fresh.localProviderType, LocalProviderType::ollama);
  EXPECT_EQ(fresh.localServerURL, defaultURL(LocalProviderType::ollama));
  EXPECT_TRUE(fresh.streamingEnabled);
  EXPECT_EQ(fresh.timeoutSeconds, 10);
  EXPECT_FALSE(fresh.useAuthToken);

  AIProviderConfig bare = bareConfig(AIProvider::openAI);
  bare.cachedModels = std::vector<std::string>{"x"};
  auto cloud = ProviderEditorRules::loadConfiguration(bare);
  EXPECT_EQ(cloud.transcriptionModel, "gpt-4o-transcribe");
  EXPECT_EQ(cloud.translationModel, "gpt-4o-mini");
  EXPECT_EQ(cloud.powerModeModel, "gpt-4o-mini");
  // The stored listing is offered again when the provider is edited.
  EXPECT_EQ(cloud.cachedModels, std::vector<std::string>{"x"});

  AIProviderConfig azure = bareConfig(AIProvider::azure);
  azure.azureRegion = "westeurope";
  EXPECT_EQ(ProviderEditorRules::loadConfiguration(azure).azureRegion, AzureRegion::westEurope);
  // No region has this name, so the loader leaves the state at eastUS and does not fail.
  azure.azureRegion = "atlantis";
  EXPECT_EQ(ProviderEditorRules::loadConfiguration(azure).azureRegion, AzureRegion::eastUS);

  auto withToken = AIProviderConfig::make(AIProvider::local, "");
  // Present but empty is the edge case: the optional holds a value, yet the token switch must
  // start off. The same configuration with "t" then turns it on.
  withToken.localConfig->authToken = "";
  EXPECT_FALSE(ProviderEditorRules::loadConfiguration(withToken).useAuthToken);
  withToken.localConfig->authToken = "t";
  withToken.cachedModels = std::vector<std::string>{"llama3"};
  auto loaded = ProviderEditorRules::loadConfiguration(withToken);
  EXPECT_TRUE(loaded.useAuthToken);
  EXPECT_EQ(loaded.cachedModels, std::vector<std::string>{"llama3"});
}

// Each row starts from a loaded configuration with an empty key and changes only what its name
// says, so the expected answer hangs on that one edit.
TEST(ProviderEditorRules, CanSave) {
  struct Case {
    std::string name;
    AIProvider provider;
    std::function<void(ProviderEditorState&)> edit;
    bool expected;
  };
  // The Google row without a project relies on make enabling transcription, since its key is
  // filled in and nothing else could block it. The two rows for keys with a line break differ only
  // in where the break stands: inside it blocks, at the end it is trimmed away. The local rows
  // show that such a provider needs an address but no API key.
  std::vector<Case> cases{
      {"no capability", AIProvider::openAI, [](auto& s) { s.apiKey = "k"; s.usageCategories.clear(); }, false},
      {"cloud with a key", AIProvider::openAI, [](auto& s) { s.apiKey = "k"; }, true},
      {"cloud without a key", AIProvider::openAI, [](auto& s) { s.apiKey = ""; }, false},
      {"a key of blanks", AIProvider::openAI, [](auto& s) { s.apiKey = " \n"; }, false},
      {"a key with a line break inside", AIProvider::openAI, [](auto& s) { s.apiKey = "sk\n1"; }, false},
      {"a key pasted with a line break after it", AIProvider::openAI, [](auto& s) { s.apiKey = "sk-1\n"; }, true},
      {"google transcription without project", AIProvider::google, [](auto& s) { s.apiKey = "k"; }, false},
      {"google transcription with project", AIProvider::google, [](auto& s) { s.apiKey = "k"; s.googleProjectId = "p"; }, true},
      {"google translation only", AIProvider::google,
       [](auto& s) { s.apiKey = "k"; s.usageCategories = {Cat::translation}; }, true},
      {"local with an address, no key", AIProvider::local, [](auto& s) { s.apiKey = ""; }, true},
      {"local without an address", AIProvider::local, [](auto& s) { s.apiKey = "k"; s.localServerURL = ""; }, false},
      {"local address of blanks", AIProvider::local, [](auto& s) { s.localServerURL = "  "; }, false},
      {"local token with a line break", AIProvider::local, [](auto& s) { s.useAuthToken = true; s.localAuthToken = "a\rb"; }, false},
  };
  for (auto& c : cases) {
    // Names the failing row in the test output, as every row shares the same assertion.
    SCOPED_TRACE(c.name);
    auto config = AIProviderConfig::make(c.provider, "");
    auto state = ProviderEditorRules::loadConfiguration(config);
    c.edit(state);
    EXPECT_EQ(ProviderEditorRules::canSave(config, state), c.expected);
  }
}

// Follows three concerns through saving: fields outside the form survive, emptied or switched-off
// fields are erased, and typed text is trimmed.
TEST(ProviderEditorRules, Save) {
  auto config = AIProviderConfig::make(AIProvider::openAI, "old");
  // The formatting model and the endpoint have no field in the state, so they can reach the result
  // only through the copy of the configuration.
  config.formattingModel = "fmt";
  config.usageCategories.insert(Cat::formatting);
  config.endpoint = "https://kept";
  auto s = ProviderEditorRules::loadConfiguration(config);
  s.apiKey = "  sk-new\n";
  // Translation and power mode are left out here. Their models were loaded with defaults, so
  // finding them absent after saving shows that the category decides, not the text in the field.
  s.usageCategories = {Cat::transcription, Cat::formatting};
  auto saved = ProviderEditorRules::savedConfiguration(config, s);
  EXPECT_EQ(saved.apiKey, "sk-new");
  EXPECT_EQ(saved.transcriptionModel, "gpt-4o-transcribe");
  EXPECT_EQ(saved.translationModel, std::nullopt);
  EXPECT_EQ(saved.powerModeModel, std::nullopt);
  EXPECT_EQ(saved.formattingModel, "fmt");
  EXPECT_TRUE(saved.usageCategories.contains(Cat::formatting));
  EXPECT_EQ(saved.endpoint, "https://kept");

  auto google = AIProviderConfig::make(AIProvider::google, "k");
  // The old project has to be stored first: the result begins as a copy, so an emptied field that
  // was merely skipped would bring "old" back.
  google.googleProjectId = "old";
  auto gs = ProviderEditorRules::loadConfiguration(google);
  gs.googleProjectId = "";
  EXPECT_EQ(ProviderEditorRules::savedConfiguration(google, gs).googleProjectId, std::nullopt);

  auto azure = AIProviderConfig::make(AIProvider::azure, "k");
  auto as = ProviderEditorRules::loadConfiguration(azure);
  as.azureRegion = AzureRegion::global;
  EXPECT_EQ(ProviderEditorRules::savedConfiguration(azure, as).azureRegion, "global");

  auto local = AIProviderConfig::make(AIProvider::local, "");
  local.cachedModels = std::vector<std::string>{"kept"};
  auto ls = ProviderEditorRules::loadConfiguration(local);
  ls.localServerURL = "  http://10.0.0.2:1234\t";
  ls.localProviderType = LocalProviderType::lmStudio;
  // The text stays in the state while the switch is off, and must not reach the stored
  // configuration.
  ls.localAuthToken = "typed while off";
  ls.useAuthToken = false;
  ls.timeoutSeconds = 30;
  // Stands for a sheet that has no listing to offer; the stored {"kept"} must outlive the save.
  ls.cachedModels.clear();
  auto ssaved = ProviderEditorRules::savedConfiguration(local, ls);
  // Stops the test here if the optional is empty, because the lines below dereference it.
  ASSERT_TRUE(ssaved.localConfig.has_value());
  EXPECT_EQ(ssaved.localConfig->baseURL, "http://10.0.0.2:1234");
  EXPECT_EQ(ssaved.endpoint, "http://10.0.0.2:1234");
  EXPECT_EQ(ssaved.localConfig->type, LocalProviderType::lmStudio);
  EXPECT_EQ(ssaved.localConfig->authToken, std::nullopt);
  EXPECT_EQ(ssaved.localConfig->timeoutSeconds, 30);
  EXPECT_EQ(ssaved.cachedModels, std::vector<std::string>{"kept"});
  // The second pass reuses the same state with the switch on and a listing present, so both
  // outcomes flip: the token is stored trimmed and "fresh" replaces "kept".
  ls.cachedModels = {"fresh"};
  ls.useAuthToken = true;
  ls.localAuthToken = " tok\n";
  ssaved = ProviderEditorRules::savedConfiguration(local, ls);
  EXPECT_EQ(ssaved.cachedModels, std::vector<std::string>{"fresh"});
  EXPECT_EQ(ssaved.localConfig->authToken, "tok");
}

// One state is carried through the first half, so each step depends on what the previous ones left
// in it.
TEST(ProviderEditorRules, ModelOptionsAndServerType) {
  ProviderEditorState s;
  s.cachedModels = {"llama3", "whisper-large", "mistral"};
  EXPECT_EQ(ProviderEditorRules::modelOptions(AIProvider::local, s, Cat::transcription), std::vector<std::string>{"whisper-large"});
  EXPECT_EQ(ProviderEditorRules::modelOptions(AIProvider::local, s, Cat::powerMode), (std::vector<std::string>{"llama3", "mistral"}));
  // With no whisper name in the list, transcription falls back to the full list.
  s.cachedModels = {"llama3"};
  EXPECT_EQ(ProviderEditorRules::modelOptions(AIProvider::local, s, Cat::transcription), std::vector<std::string>{"llama3"});
  // A server's chat choices leave out what no chat request can use.
  s.cachedModels = {"dall-e-3", "tts-1", "text-embedding-3-small", "gpt-4o-transcribe", "gpt-4o-mini"};
  EXPECT_EQ(ProviderEditorRules::modelOptions(AIProvider::local, s, Cat::powerMode), std::vector<std::string>{"gpt-4o-mini"});
  EXPECT_FALSE(ProviderEditorRules::offersCatalogueNames(AIProvider::local, s, Cat::powerMode));
  // Before the key is checked a listing provider offers the catalogue's names, and says so.
  s.cachedModels.clear();
  EXPECT_EQ(ProviderEditorRules::modelOptions(AIProvider::openAI, s, Cat::transcription), availableSTTModels(AIProvider::openAI));
  EXPECT_TRUE(ProviderEditorRules::offersCatalogueNames(AIProvider::openAI, s, Cat::translation));
  EXPECT_FALSE(ProviderEditorRules::offersCatalogueNames(AIProvider::deepgram, s, Cat::transcription)) << "no check lists Deepgram's";
  // Only the chat list is refreshed. That is enough to replace the catalogue for translation,
  // while the speech list is still absent.
  s.refreshedLLMModels = std::vector<std::string>{"o3"};
  EXPECT_EQ(ProviderEditorRules::modelOptions(AIProvider::openAI, s, Cat::translation), std::vector<std::string>{"o3"});
  EXPECT_FALSE(ProviderEditorRules::offersCatalogueNames(AIProvider::openAI, s, Cat::translation));

  struct Case {
    std::string address;
    LocalProviderType to;
    std::string expected;
  };
  for (auto& c : std::vector<Case>{{std::string(defaultURL(LocalProviderType::ollama)), LocalProviderType::lmStudio,
                                    std::string(defaultURL(LocalProviderType::lmStudio))},
                                   {"", LocalProviderType::openAICompatible, std::string(defaultURL(LocalProviderType::openAICompatible))},
                                   {"http://mine:9", LocalProviderType::lmStudio, "http://mine:9"},
                                   {"http://mine:9", LocalProviderType::ollama, "http://mine:9"}}) {
    ProviderEditorState t;
    t.localProviderType = LocalProviderType::ollama;
    t.localServerURL = c.address;
    // A result and a model are put in beforehand, since on a new state both are empty and the
    // resets could not be seen.
    t.connectionTestResult = LocalProviderConnectionResult::succeeded(3, {"a"});
    t.cachedModels = {"a"};
    ProviderEditorRules::selectServerType(t, c.to);
    EXPECT_EQ(t.localServerURL, c.expected);
    EXPECT_EQ(t.localProviderType, c.to);
    EXPECT_FALSE(t.connectionTestResult.has_value());
    EXPECT_TRUE(t.cachedModels.empty());
  }
  // Five names is the limit: they print in full, and the sixth is replaced by the dots.
  EXPECT_EQ(ProviderEditorRules::modelPreviewText({"a", "b", "c", "d", "e"}), "a, b, c, d, e");
  EXPECT_EQ(ProviderEditorRules::modelPreviewText({"a", "b", "c", "d", "e", "f"}), "a, b, c, d, e...");
  EXPECT_EQ(ProviderEditorRules::modelCountText({"a", "b"}), "2 models available");
  // The first line meets all three conditions; each of the next three breaks exactly one of them.
  EXPECT_TRUE(ProviderEditorRules::showsRemoval(bareConfig(AIProvider::anthropic), true, true));
  EXPECT_FALSE(ProviderEditorRules::showsRemoval(bareConfig(AIProvider::openAI), true, true));
  EXPECT_FALSE(ProviderEditorRules::showsRemoval(bareConfig(AIProvider::anthropic), false, true));
  EXPECT_FALSE(ProviderEditorRules::showsRemoval(bareConfig(AIProvider::anthropic), true, false));
}

// Goes through the answers of saveStep for cloud keys and self-hosted servers, with the emphasis
// on outcomes that no longer fit what is typed.
TEST(ProviderEditorRules, SaveChecksACloudKeyFirst) {
  // The empty key leaves no stored key to fall back on, while "sk-stored" allows saving without a
  // check as long as it is unchanged.
  auto fresh = AIProviderConfig::make(AIProvider::openAI, "");
  auto stored = AIProviderConfig::make(AIProvider::openAI, "sk-stored");
  using Step = ProviderEditorRules::SaveStep;
  struct Case {
    std::string name;
    AIProviderConfig config;
    std::function<void(ProviderEditorState&)> edit;
    Step expected;
  };
  // Setting checkedKey alone means accepted, because checkedKeyRejected starts false. The accepted
  // row types "sk-new " with a blank and still matches, as the comparison uses the trimmed key.
  // The server rows call serverCheckKey on the loaded state, so the recorded server is exactly the
  // one on screen. Unreachable leads to save and refused does not.
  std::vector<Case> cases{
      {"a typed key not checked", fresh, [](auto& s) { s.apiKey = "sk-new"; }, Step::checkFirst},
      {"a typed key accepted", fresh, [](auto& s) { s.apiKey = "sk-new "; s.checkedKey = "sk-new"; }, Step::save},
      {"a typed key refused", fresh,
       [](auto& s) { s.apiKey = "sk-new"; s.checkedKey = "sk-new"; s.checkedKeyRejected = true; }, Step::refused},
      {"a key changed after its check", fresh, [](auto& s) { s.apiKey = "sk-newer"; s.checkedKey = "sk-new"; }, Step::checkFirst},
      {"a refused key changed after its check", fresh,
       [](auto& s) { s.apiKey = "sk-newer"; s.checkedKey = "sk-new"; s.checkedKeyRejected = true; }, Step::checkFirst},
      {"the stored key unchanged", stored, [](auto&) {}, Step::save},
      {"the stored key refused since", stored,
       [](auto& s) { s.checkedKey = "sk-stored"; s.checkedKeyRejected = true; }, Step::refused},
      {"the stored key replaced", stored, [](auto& s) { s.apiKey = "sk-other"; }, Step::checkFirst},
      {"a self-hosted server not tested", AIProviderConfig::make(AIProvider::local, ""), [](auto&) {}, Step::checkFirst},
      {"a self-hosted server that answered", AIProviderConfig::make(AIProvider::local, ""),
       [](auto& s) { s.checkedServer = ProviderEditorRules::serverCheckKey(s); s.checkedServerOutcome = ProviderEditorState::ServerCheck::succeeded; },
       Step::save},
      {"a self-hosted server that refused the token", AIProviderConfig::make(AIProvider::local, ""),
       [](auto& s) { s.checkedServer = ProviderEditorRules::serverCheckKey(s); s.checkedServerOutcome = ProviderEditorState::ServerCheck::refused; },
       Step::refused},
      {"a self-hosted server that could not be reached", AIProviderConfig::make(AIProvider::local, ""),
       [](auto& s) { s.checkedServer = ProviderEditorRules::serverCheckKey(s); s.checkedServerOutcome = ProviderEditorState::ServerCheck::unreachable; },
       Step::save},
      {"a refused token changed after the test", AIProviderConfig::make(AIProvider::local, ""),
       [](auto& s) {
         // The switch has to be on before the key is taken, or the token would not be part of it
         // and the refusal would still apply after the change.
         s.useAuthToken = true;
         s.localAuthToken = "old";
         s.checkedServer = ProviderEditorRules::serverCheckKey(s);
         s.checkedServerOutcome = ProviderEditorState::ServerCheck::refused;
         // Changed after the key was recorded with "old", so the keys differ, the refusal no
         // longer counts, and with no stored outcome a new test is asked for.
         s.localAuthToken = "new";
       },
       Step::checkFirst},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading comes before the edit, because it builds a new state and would otherwise discard the
    // recorded checks.
    auto state = ProviderEditorRules::loadConfiguration(c.config);
    c.edit(state);
    EXPECT_EQ(ProviderEditorRules::saveStep(c.config, state), c.expected);
  }
}

}  // namespace
}  // namespace orvale
