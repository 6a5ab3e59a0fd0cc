/*
 * Fills a home's stores through the settings and keychain classes and makes the sound file used as
 * a microphone. seedHome opens the keychain and the defaults of one container, puts a settings
 * object over both and assigns everything through it, so it has to run before the app reads that
 * home. writeMicrophone shares no state with it and can run again later to change what is heard.
 */
#include "tests/e2e/HomeSetup.h"

#include "app/persistence/KeychainManager.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "platform/store/Keychain.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/store/UserDefaults.h"
#include "platform/audio/WAV.h"

namespace orvale::testing::e2e {

namespace fs = std::filesystem;

namespace {

AIProviderConfig configured(AIProvider provider, std::string key) {
  auto c = AIProviderConfig::make(provider, std::move(key));
  // The services' own default models: nothing here depends on a model the catalogue may drop.
  c.transcriptionModel = c.translationModel = c.formattingModel = c.powerModeModel = std::nullopt;
  return c;
}

}  // namespace

void seedHome(const platform::ContainerPaths& paths, const HomeSetup& setup) {
  auto keychain = platform::Keychain::inContainer(paths, Constants::appGroupIdentifier, KeychainManager::signedAccessGroups());
  KeychainManager keys(keychain);
  SharedSettings::Dependencies d;
  d.defaults = std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(paths, Constants::appGroupIdentifier));
  // A plain pointer to a local: keys is declared before settings, so it is destroyed after it.
  d.keychain = &keys;
  d.paths = paths;
  d.log = [](std::string, std::string, LogEntry::LogLevel) {};
  SharedSettings settings(std::move(d));
  if (setup.configureProviders) {
    std::vector<AIProviderConfig> providers{configured(AIProvider::openAI, "sk-test"), configured(AIProvider::deepgram, "sk-test")};
    // The selection below is not checked against this list: AssemblyAI as the transcription
    // provider also needs setup.assemblyAI, or it is selected without being configured.
    if (setup.transcription == AIProvider::appleSpeech) providers.push_back(configured(AIProvider::appleSpeech, ""));
    if (setup.assemblyAI) providers.push_back(configured(AIProvider::assemblyAI, "sk-test"));
    settings.providers().configuredAIProviders = providers;
    settings.providers().selectedTranscriptionProvider = setup.transcription;
    settings.providers().selectedTranslationProvider = AIProvider::openAI;
  }
  settings.transcriptionStreamingEnabled = setup.streaming;
  settings.selectedMode = FormattingMode::raw;
  // A context without instructions: none stored would make the app start with the Work
  // preset, whose instructions format every text.
  ConversationContext plain;
  plain.id = platform::UUID::random();
  plain.name = "Plain";
  plain.icon = "\xF0\x9F\x93\x9D";
  plain.createdAt = plain.updatedAt = std::chrono::system_clock::now();
  // Read, extended and assigned back whole, so contexts already stored stay; the active id is set
  // once its context is in the list.
  auto contexts = settings.contexts.get();
  contexts.push_back(plain);
  settings.contexts = contexts;
  settings.activeContextId = plain.id;
  if (!setup.powerModes.empty()) settings.powerModes = setup.powerModes;
  settings.hasCompletedOnboarding = true;
}

fs::path writeMicrophone(const fs::path& dir, double leadInSeconds, const std::vector<std::int16_t>& speech) {
  // The product is cut to whole samples: 0.5 s gives 8000 zeros, 0 gives none. A negative lead-in
  // is not allowed, as its conversion to an unsigned size is undefined.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(leadInSeconds * kMicrophoneRate), 0);
  samples.insert(samples.end(), speech.begin(), speech.end());
  const auto file = dir / "microphone.wav";
  // Written beside it and renamed over it: a running app's microphone sees the whole new file.
  const auto next = dir / "microphone.next.wav";
  platform::writeWAVFile(next, samples, kMicrophoneRate);
  fs::rename(next, file);
  return file;
}

}  // namespace orvale::testing::e2e
