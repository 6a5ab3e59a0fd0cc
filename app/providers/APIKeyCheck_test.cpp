/*
 * Pins the sorting of model ids and the way a listing is merged into stored settings. Ids are
 * literals and each settings object is opened from its own SettingsHome, so neither test sends a
 * request.
 */
#include "app/providers/APIKeyCheck.h"

#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/models/AIProviderConfig.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::SettingsHome;

TEST(APIKeyCheck, SortsSpeechModelsApartFromChatModelsCaseSensitively) {
  // "GPT-4O" and "Whisper-2" fall out by case, "dall-e-3" and the embedding model by prefix, and
  // the tts model by its name. "gpt-image-1", "gpt-4o-realtime-preview" and "o1-pro" do have a
  // chat prefix, so only servesChat can drop them.
  const auto sorted = sortDiscoveredModels(
      {"gpt-4o", "whisper-1", "text-embedding-3-small", "gpt-4o-transcribe", "gpt-4o-mini", "gpt-4o-mini-tts", "o3-mini", "o1",
       "chatgpt-4o-latest", "GPT-4O", "Whisper-2", "dall-e-3", "gpt-4o-mini-transcribe", "o4-mini", "gpt-image-1",
       "gpt-4o-realtime-preview", "o1-pro"});
  EXPECT_EQ(sorted.transcription, (std::vector<std::string>{"gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"}));
  EXPECT_EQ(sorted.chat, (std::vector<std::string>{"o4-mini", "o3-mini", "o1", "gpt-4o-mini", "gpt-4o", "chatgpt-4o-latest"}));
  EXPECT_EQ(sortDiscoveredModels({}), APIKeyModels{});
}

TEST(APIKeyCheck, DiscoveredModelsBecomeTheListingAndReplaceWhatTheAccountLacks) {
  const APIKeyModels models{{"whisper-1"}, {"gpt-4o-mini", "gpt-4o"}};
  {
    // With no OpenAI configuration stored, the call must return without creating one.
    SettingsHome none;
    auto empty = none.open();
    applyDiscoveredModels(*empty, models);
    EXPECT_TRUE(empty->providers().configuredAIProviders.get().empty());
  }
  SettingsHome home;
  auto settings = home.open();
  auto openAI = AIProviderConfig::make(AIProvider::openAI, "sk-test");
  // An absent model is treated like an unlisted one.
  openAI.powerModeModel = std::nullopt;
  openAI.transcriptionModel = "gpt-4o-transcribe";  // not listed: replaced
  openAI.translationModel = "gpt-4o";               // listed: kept
  openAI.formattingModel = "gpt-6.1-sol";           // not listed: the Power Mode model
  openAI.cachedModels = std::vector<std::string>{"old"};
  settings->providers().addAIProvider(openAI);
  settings->providers().addAIProvider(AIProviderConfig::make(AIProvider::deepgram, "dg"));
  applyDiscoveredModels(*settings, models, "gpt-4o");
  const auto stored = settings->providers().configuredAIProviders.get();
  // Still two entries: the OpenAI configuration was updated in place, not added again.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].transcriptionModel, "whisper-1");
  EXPECT_EQ(stored[0].translationModel, "gpt-4o");
  EXPECT_EQ(stored[0].powerModeModel, "gpt-4o") << "the option's own model, which the account has";
  // "gpt-4o-mini" heads the chat list, so "gpt-4o" shows that the preference won over the front of
  // the list.
  EXPECT_EQ(stored[0].formattingModel, "gpt-4o");
  EXPECT_EQ(stored[0].cachedModels, (std::vector<std::string>{"whisper-1", "gpt-4o-mini", "gpt-4o"}));
  EXPECT_EQ(stored[0].apiKey, openAI.apiKey);
  applyDiscoveredModels(*settings, APIKeyModels{});
  EXPECT_EQ(settings->providers().configuredAIProviders.get()[0].cachedModels, std::vector<std::string>{});
  EXPECT_EQ(settings->providers().configuredAIProviders.get()[0].powerModeModel, "gpt-4o") << "an empty listing replaces nothing";
}

}  // namespace
}  // namespace orvale
