#include "app/screens/providers/DefaultProvidersView.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/home/DefaultsSettingsSheet.h"
#include "app/screens/home/ProviderPickerSheets.h"
#include "app/screens/providers/AdvancedTokenLimitsView.h"
#include "app/screens/providers/ProviderConfigurationRow.h"
#include "app/screens/providers/TokenLimitRow.h"
#include "platform/Bundle.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace orvale {
namespace {

using namespace ui;
using DefaultsCat = ProviderUsageCategory;

struct ProviderSettingsFixture : ::testing::Test {
  testing::SettingsHome home;
  std::shared_ptr<SharedSettings> settings{home.open().release()};

  void configure(std::vector<AIProviderConfig> list) { settings->providers().configuredAIProviders = std::move(list); }
  std::unique_ptr<TestHost> show(Builder b) {
    auto host = std::make_unique<TestHost>(std::move(b));
    host->setEnvironmentObject(settings);
    host->pump();
    return host;
  }
};

ProviderSelection cloudChoice(AIProvider p, std::optional<std::string> model) { return {ProviderType::cloud(p), std::move(model)}; }
ProviderSelection engineChoice(LocalModelType t, std::optional<std::string> model) { return {ProviderType::local(t), std::move(model)}; }

std::vector<ProviderSelection> choicesOf(const SharedSettings& settings, ProviderUsageCategory category) {
  std::vector<ProviderSelection> out;
  for (const auto& o : DefaultProvidersView::availableProviders(settings, category)) out.push_back(o.selection);
  return out;
}
// Each option as its menu shows it: the group, the label, and the catalogue's mark.
std::vector<std::string> menuLines(const SharedSettings& settings, ProviderUsageCategory category) {
  std::vector<std::string> out;
  for (const auto& o : DefaultProvidersView::availableProviders(settings, category))
    out.push_back(std::string(ProviderChoices::groupTitle(o.group)) + ": " + o.label() + (o.fromCatalogue ? " (catalogue)" : ""));
  return out;
}

// ---- default providers ----

using DefaultProviders = ProviderSettingsFixture;

TEST_F(DefaultProviders, Options) {
  // The device's recogniser needs no set-up: it is offered from the start (its model is
  // installed on this machine), and the Whisper model once it is ready.
  const auto recogniser = cloudChoice(AIProvider::appleSpeech, defaultSTTModel(AIProvider::appleSpeech));
  EXPECT_EQ(choicesOf(*settings, DefaultsCat::transcription), std::vector<ProviderSelection>{recogniser});
  auto openAI = AIProviderConfig::make(AIProvider::openAI, "sk-defaults-test-4711", std::nullopt, std::set<DefaultsCat>{DefaultsCat::powerMode}, std::nullopt, std::nullopt,
                                       "fmt-model", "pm-model");
  auto none = AIProviderConfig::make(AIProvider::deepgram, "dg-defaults-test-4712", std::nullopt, std::set<DefaultsCat>{});
  auto server = AIProviderConfig::make(AIProvider::local, "", std::nullopt, std::set<DefaultsCat>{DefaultsCat::powerMode, DefaultsCat::translation}, std::nullopt,
                                       "t", std::nullopt, "llama3");
  server.localConfig->type = LocalProviderType::lmStudio;
  configure({openAI, none, server});
  auto whisper = settings->localModels().whisperKitConfig.get();
  whisper.status = LocalModelStatus::downloading;
  settings->localModels().whisperKitConfig = whisper;
  EXPECT_EQ(choicesOf(*settings, DefaultsCat::transcription), std::vector<ProviderSelection>{recogniser});
  whisper.status = LocalModelStatus::ready;
  whisper.selectedModel = WhisperModel::small;
  settings->localModels().whisperKitConfig = whisper;
  EXPECT_EQ(choicesOf(*settings, DefaultsCat::transcription),
            (std::vector<ProviderSelection>{recogniser, engineChoice(LocalModelType::whisperKit, "small")}));
  // Parakeet once its model is ready.
  settings->localModels().parakeetMLXConfig.modify([](auto& c) { c.status = LocalModelStatus::ready; });
  EXPECT_EQ(choicesOf(*settings, DefaultsCat::transcription),
            (std::vector<ProviderSelection>{recogniser, engineChoice(LocalModelType::whisperKit, "small"),
                                            cloudChoice(AIProvider::parakeetMLX, std::nullopt)}));
  settings->localModels().parakeetMLXConfig.modify([](auto& c) { c.status = LocalModelStatus::notConfigured; });
  // Stored as a provider as well, it is listed once.
  configure({openAI, none, server, AIProviderConfig::make(AIProvider::appleSpeech, "")});
  const auto listed = choicesOf(*settings, DefaultsCat::transcription);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](const ProviderSelection& s) { return s.providerType.cloudProvider() == AIProvider::appleSpeech; }),
            1);
  // Before any listing a language model's list is the catalogue's, marked so; the
  // self-hosted server is offered once, in its own group, under the name of its kind, with the
  // model it was saved with.
  configure({openAI, none, server});
  std::vector<std::string> expected;
  for (const auto& m : availableLLMModels(AIProvider::openAI)) expected.push_back("Cloud: OpenAI " + m + " (catalogue)");
  expected.push_back("Self-Hosted: LM Studio llama3");
  EXPECT_EQ(menuLines(*settings, DefaultsCat::formatting), expected);
  EXPECT_EQ(menuLines(*settings, DefaultsCat::powerMode), expected);
  EXPECT_EQ(choicesOf(*settings, DefaultsCat::powerMode).back(), cloudChoice(AIProvider::local, "llama3"));
  // The server translates nothing: the `local` translator is this computer's.
  EXPECT_TRUE(choicesOf(*settings, DefaultsCat::translation).empty());
}

// Once the providers have listed the account's models, the language-model menus hold those of
// them a chat request can use, and nothing of the catalogue; a server of the OpenAI-compatible
// kind is named so, once, whatever it lists beside its chat models.
TEST_F(DefaultProviders, TheMenusHoldTheAccountsChatModelsAndTheServerOnceUnderItsName) {
  auto openAI = AIProviderConfig::make(AIProvider::openAI, "sk-listed", std::nullopt, std::set<DefaultsCat>{DefaultsCat::powerMode});
  openAI.cachedModels = std::vector<std::string>{"whisper-1", "gpt-4o-mini", "gpt-4o-mini-tts", "dall-e-3", "gpt-image-1", "o4-mini"};
  auto anthropic = AIProviderConfig::make(AIProvider::anthropic, "sk-ant", std::nullopt, std::set<DefaultsCat>{DefaultsCat::powerMode});
  anthropic.cachedModels = std::vector<std::string>{"claude-haiku-4-5"};
  auto server = AIProviderConfig::make(AIProvider::local, "", std::nullopt, std::set<DefaultsCat>{DefaultsCat::powerMode});
  server.localConfig->type = LocalProviderType::openAICompatible;
  server.localConfig->baseURL = "http://127.0.0.1:8080";
  server.cachedModels = std::vector<std::string>{"dall-e-3", "tts-1", "text-embedding-3-small", "gpt-4o-transcribe", "gpt-4o-mini"};
  configure({openAI, anthropic, server});
  const std::vector<std::string> expected{"Cloud: OpenAI gpt-4o-mini", "Cloud: OpenAI o4-mini", "Cloud: Anthropic Claude claude-haiku-4-5",
                                          "Self-Hosted: Other OpenAI-compatible gpt-4o-mini"};
  EXPECT_EQ(menuLines(*settings, DefaultsCat::formatting), expected);
  EXPECT_EQ(menuLines(*settings, DefaultsCat::powerMode), expected);

  // The menu shows them so, the server's group once; Auto names what it uses.
  settings->providers().selectedPowerModeProvider = AIProvider::anthropic;
  settings->providers().configuredAIProviders.modify([](auto& list) { list[1].powerModeModel = "claude-haiku-4-5"; });
  auto host = show([](Context& c) { return c.view(DefaultProvidersView{}); });
  const auto menu = host->textOf(host->get(byId("providerPicker.power_mode")));
  EXPECT_EQ(menu.find("Ollama"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("Local AI"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("dall-e"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Self-Hosted"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Uses Anthropic Claude claude-haiku-4-5"), std::string::npos) << menu;
}

TEST_F(DefaultProviders, ChoosingWritesAtOnce) {
  auto whisper = settings->localModels().whisperKitConfig.get();
  whisper.status = LocalModelStatus::ready;
  settings->localModels().whisperKitConfig = whisper;
  auto deepgram = AIProviderConfig::make(AIProvider::deepgram, "dg-defaults-test-4712");
  configure({deepgram});
  const auto deepgramChoice = cloudChoice(AIProvider::deepgram, deepgram.transcriptionModel);
  HapticRecorder haptics;
  auto host = show([](Context& c) { return c.view(DefaultProvidersView{}); });
  EXPECT_TRUE(host->exists(byId("providerPicker.translation.empty")));
  // It names the screen where providers are added, as Settings names it.
  EXPECT_NE(host->textOf(host->get(byId("providerPicker.translation.empty"))).find("Settings \u203A Transcription & AI"), std::string::npos);
  EXPECT_TRUE(host->exists(byText("Automatic")));
  // The transcription default is the provider dictation uses, on-device engines included.
  host->tap(byId("providerPicker.transcription.option." + deepgramChoice.displayName()));
  EXPECT_EQ(settings->providers().providerDefaults->transcription, deepgramChoice);
  EXPECT_EQ(settings->providers().selectedTranscriptionProvider.get(), AIProvider::deepgram);
  EXPECT_FALSE(settings->localModels().whisperKitConfig->isEnabled);
  const std::string whisperName = engineChoice(LocalModelType::whisperKit, "large-v3-turbo").displayName();  // the default model
  host->tap(byId("providerPicker.transcription.option." + whisperName));
  EXPECT_TRUE(settings->localModels().whisperKitConfig->isEnabled);
  EXPECT_EQ(settings->providers().selectedTranscriptionProvider.get(), AIProvider::whisperKit);
  // Choosing Parakeet switches it on the same way.
  settings->localModels().parakeetMLXConfig.modify([](auto& c) { c.status = LocalModelStatus::ready; });
  host->tap(byId("providerPicker.transcription.option." + cloudChoice(AIProvider::parakeetMLX, std::nullopt).displayName()));
  EXPECT_TRUE(settings->localModels().parakeetMLXConfig->isEnabled);
  EXPECT_EQ(settings->providers().selectedTranscriptionProvider.get(), AIProvider::parakeetMLX);
  host->tap(byId("providerPicker.transcription.option." + whisperName));
  EXPECT_TRUE(host->exists(byText("Private")));
  // Auto keeps the provider dictation has.
  host->tap(byId("providerPicker.transcription.auto"));
  EXPECT_EQ(settings->providers().providerDefaults->transcription, std::nullopt);
  EXPECT_EQ(settings->providers().selectedTranscriptionProvider.get(), AIProvider::whisperKit);
  EXPECT_EQ(haptics.events().size(), 5u);
  host->toggle(byId("defaultProviders.offline"), false);
  EXPECT_FALSE(settings->providers().providerDefaults->useLocalWhenOffline);

  // The store kept it: a second store over the same suite reads it back.
  auto reopened = home.open();
  EXPECT_FALSE(reopened->providers().providerDefaults->useLocalWhenOffline);
}

// The on-device translator, once a language of it is installed, is offered and chosen under
// Default Providers and from the home's defaults, and it is what dictation then translates
// with; a provider without a key is never shown as the translator.
TEST_F(DefaultProviders, TheInstalledOnDeviceTranslatorCanBeChosenAndIsWhatDictationTranslatesWith) {
  settings->providers().selectedTranslationProvider = AIProvider::openAI;  // the first run's value, no key anywhere
  EXPECT_EQ(DefaultsSettingsSheet::translationModelText(*settings), "Not set up");
  EXPECT_TRUE(settings->providers().availableTranslationProviders().empty());
  settings->localModels().appleTranslationConfig.modify([](AppleTranslationConfig& c) {
    c.isAvailable = true;
    DownloadedTranslationLanguage spanish;
    spanish.language = Language::spanish;
    DownloadedTranslationLanguage english;
    english.language = Language::english;
    c.downloadedLanguages = {english, spanish};
  });
  EXPECT_EQ(settings->providers().availableTranslationProviders(), std::vector<AIProvider>{AIProvider::local});
  const auto onDevice = engineChoice(LocalModelType::appleTranslation, std::nullopt);
  EXPECT_EQ(choicesOf(*settings, DefaultsCat::translation), std::vector<ProviderSelection>{onDevice});
  // Auto uses what it names: OpenAI without a key translates nothing, so the on-device
  // translator does, on every screen that says which.
  EXPECT_EQ(settings->providers().translationProviderInUse(), AIProvider::local);
  EXPECT_TRUE(ProviderFactory(*settings).createEffectiveTranslationProvider());
  EXPECT_EQ(DefaultsSettingsSheet::translationModelText(*settings), "On-Device Translation");

  auto host = show([](Context& c) { return c.view(DefaultProvidersView{}); });
  EXPECT_EQ(host->textOf(host->get(byId("providerPicker.translation.automatic"))),
            "Uses first configured provider: " + onDevice.displayName());
  // A translator with a key configured later comes first, and Auto follows what it says.
  auto deepL = AIProviderConfig::make(AIProvider::deepL, "deepl-auto-test-4713", std::nullopt, std::set<DefaultsCat>{DefaultsCat::translation});
  configure({deepL});
  host->pump();
  EXPECT_EQ(settings->providers().translationProviderInUse(), AIProvider::deepL);
  EXPECT_EQ(host->textOf(host->get(byId("providerPicker.translation.automatic"))),
            "Uses first configured provider: " + DefaultProvidersView::availableProviders(*settings, DefaultsCat::translation).front().label());
  // A translator chosen that can translate is kept, and Auto names it.
  settings->providers().selectedTranslationProvider = AIProvider::local;
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("providerPicker.translation.automatic"))), "Uses " + onDevice.displayName());
  configure({});
  settings->providers().selectedTranslationProvider = AIProvider::openAI;
  host->pump();
  host->tap(byId("providerPicker.translation.option." + onDevice.displayName()));
  EXPECT_EQ(settings->providers().providerDefaults->translation, onDevice);
  EXPECT_EQ(settings->providers().selectedTranslationProvider.get(), AIProvider::local);
  EXPECT_TRUE(ProviderFactory(*settings).createEffectiveTranslationProvider()) << "the on-device translator needs no provider record";
  EXPECT_EQ(DefaultsSettingsSheet::translationModelText(*settings), "On-Device Translation");
  EXPECT_EQ(home.open()->providers().selectedTranslationProvider.get(), AIProvider::local) << "the choice is stored";

  // The home's defaults list what can translate, and tick only that.
  settings->providers().selectedTranslationProvider = AIProvider::openAI;
  Binding<AIProvider> chosen([this] { return settings->providers().selectedTranslationProvider.get(); },
                             [this](AIProvider p) { settings->providers().selectedTranslationProvider = p; });
  auto sheet = show([chosen, this](Context&) {
    return ui::view(TranslationProviderPickerSheet{"Translation AI Model", chosen, settings->providers().availableTranslationProviders()});
  });
  EXPECT_FALSE(sheet->exists(byId("translationPicker.openai")));
  EXPECT_FALSE(sheet->exists(byText("OpenAI")));
  EXPECT_TRUE(sheet->exists(byText("On-Device Translation")));
  sheet->tap(byId("translationPicker.local"));
  EXPECT_EQ(settings->providers().selectedTranslationProvider.get(), AIProvider::local);
}

// ---- token limits ----

using TokenLimits = ProviderSettingsFixture;

TEST(TokenLimitRowRules, Presets) {
  EXPECT_EQ(TokenLimitRow::presetValues(100, 2000, 500), (std::vector<std::int64_t>{500, 575, 1525}));
  EXPECT_EQ(TokenLimitRow::presetValues(100, 1500, 400), (std::vector<std::int64_t>{400, 450, 1150}));
  EXPECT_EQ(TokenLimitRow::presetValues(500, 8000, 2000), (std::vector<std::int64_t>{2000, 2375, 6125}));
  EXPECT_EQ(TokenLimitRow::presetValues(1000, 16000, 4000), (std::vector<std::int64_t>{4000, 4750, 12250}));
  EXPECT_EQ(TokenLimitRow::tokensText(12250), "12250 tokens");
}

TEST_F(TokenLimits, TotalsWarningPresetsAndReset) {
  HapticRecorder haptics;
  auto host = show([](Context& c) { return c.view(AdvancedTokenLimitsView{}); });
  EXPECT_EQ(host->textOf(host->get(byId("tokenLimits.total"))), "6900 tokens");
  EXPECT_FALSE(host->exists(byId("tokenLimits.warning")));
  settings->memory().tokenLimitUserInput = 5100;  // 8000 exactly
  host->pump();
  EXPECT_FALSE(host->exists(byId("tokenLimits.warning")));
  settings->memory().tokenLimitUserInput = 5101;
  host->pump();
  EXPECT_TRUE(host->exists(byId("tokenLimits.warning")));
  EXPECT_EQ(host->get(byId("tokenLimits.bar")).color(prop::tint), Color::named("orange"));

  // The first row: expand, a preset off the slider's grid, the slider, Default.
  auto headers = host->findAll(byId("tokenLimit.header"));
  ASSERT_EQ(headers.size(), 4u);
  Event tap;
  tap.kind = EventKind::Tap;
  host->send(headers[0], tap);
  ASSERT_TRUE(host->exists(byId("tokenLimit.preset.575"))) << host->dump();
  EXPECT_FALSE(host->exists(byId("tokenLimit.default")));
  host->tap(byId("tokenLimit.preset.575"));
  EXPECT_EQ(settings->memory().tokenLimitGlobalMemory.get(), 575);
  EXPECT_TRUE(host->exists(byId("tokenLimit.default")));
  // The slider moves in steps of 100 from its lower bound.
  host->setValue(byId("tokenLimit.slider"), 1234.9);
  EXPECT_EQ(settings->memory().tokenLimitGlobalMemory.get(), 1200);
  host->tap(byId("tokenLimit.default"));
  EXPECT_EQ(settings->memory().tokenLimitGlobalMemory.get(), 500);

  haptics.clear();
  settings->memory().tokenLimitRAGChunks = 8000;
  host->tap(byId("tokenLimits.reset"));
  EXPECT_EQ(AdvancedTokenLimitsView::totalTokens(*settings), 6900);
  EXPECT_EQ(haptics.events(), std::vector<HapticEvent>{(HapticEvent{"impact", "medium", 1})});
  EXPECT_TRUE(host->exists(byId("tokenLimit.preset.575"))) << "reset keeps the row expanded";
}

// ---- catalogue status ----

struct CatalogueStatusRow : ::testing::Test {
  testing::CatalogueHome catalogue;
  platform::Formatters formatters{"en_US", "UTC"};
  HapticRecorder haptics;
  std::unique_ptr<TestHost> host = std::make_unique<TestHost>(Builder([this](Context& c) {
    return c.view(ProviderConfigurationRow{catalogue.manager.get(), formatters});
  }));
};

TEST_F(CatalogueStatusRow, TheSevenDayBoundary) {
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("catalogue.fetched"))), "Using bundled defaults");
  EXPECT_EQ(host->get(byId("catalogue.status")).string(prop::systemName), "exclamationmark.triangle.fill");
  const auto fetched = catalogue.clock.now();
  catalogue.manager->lastFetchDate = fetched;
  catalogue.load("{}", "v9");
  catalogue.clock.advance(platform::seconds(604800));
  host->runtime().invalidate();
  host->pump();
  EXPECT_EQ(host->get(byId("catalogue.status")).string(prop::systemName), "checkmark.circle.fill");
  EXPECT_FALSE(host->exists(byId("catalogue.stale")));
  EXPECT_TRUE(host->exists(byText("Config vv9")));
  catalogue.clock.advance(platform::seconds(1));
  host->runtime().invalidate();
  host->pump();
  EXPECT_EQ(host->get(byId("catalogue.status")).string(prop::systemName), "exclamationmark.triangle.fill");
  EXPECT_TRUE(host->exists(byText("• Stale")));
  EXPECT_EQ(ProviderConfigurationRow::fetchLine(*catalogue.manager, fetched + std::chrono::hours(24), formatters), "Bundled defaults, reloaded yesterday");
}

TEST_F(CatalogueStatusRow, SpinnerWhileLoadingElsewhereAndHapticsByOutcome) {
  catalogue.manager->isLoading = true;
  host->pump();
  EXPECT_TRUE(host->exists(byId("catalogue.progress")));
  EXPECT_FALSE(host->exists(byId("catalogue.refresh")));
  catalogue.manager->isLoading = false;
  host->pump();

  // No packaged catalogue in this home: the fetch fails, and the row says so by feel.
  host->tap(byId("catalogue.refresh"));
  EXPECT_TRUE(host->exists(byId("catalogue.progress")));
  for (int i = 0; i < 100 && !host->exists(byId("catalogue.refresh")); ++i) {
    catalogue.clock.advance(std::chrono::milliseconds(100));
    host->pump();
  }
  ASSERT_TRUE(host->exists(byId("catalogue.refresh"))) << host->dump();
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}, {"notification", "error", 1}}));
  EXPECT_EQ(host->textOf(host->get(byId("catalogue.fetched"))), "Using bundled defaults");

  // With the packaged catalogue in place the same tap succeeds, and feels like it.
  auto packaged = platform::Bundle::main().url("fallback-provider-config", "json");
  ASSERT_TRUE(packaged.has_value());
  std::filesystem::copy_file(*packaged, catalogue.home.path() / "resources" / "fallback-provider-config.json");
  haptics.clear();
  host->tap(byId("catalogue.refresh"));
  for (int i = 0; i < 100 && !host->exists(byId("catalogue.refresh")); ++i) {
    catalogue.clock.advance(std::chrono::milliseconds(100));
    host->pump();
  }
  ASSERT_TRUE(host->exists(byId("catalogue.refresh"))) << host->dump();
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}, {"notification", "success", 1}}));
  EXPECT_EQ(host->get(byId("catalogue.status")).string(prop::systemName), "checkmark.circle.fill");
  EXPECT_TRUE(host->exists(byTextContaining("Config v")));
}

}  // namespace
}  // namespace orvale
