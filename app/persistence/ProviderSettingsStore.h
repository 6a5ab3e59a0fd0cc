#pragma once
// The provider part of the app's settings: the configured providers (with their keys and
// tokens in memory; every stored copy carries a marker instead), the provider chosen for each
// task and the defaults per task. Part of SharedSettings, which binds every member to its key
// in the app-group suite and announces each change as its own; a file that reads or edits
// only providers includes this header beside SharedSettings.h.
//
// Main thread only, like the settings that own it.

#include "core/models/AIProvider.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ProviderDefaults.h"
#include "platform/Published.h"

#include <optional>
#include <vector>

namespace orvale {

class SharedSettings;

class ProviderSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  ProviderSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  ProviderSettingsStore(const ProviderSettingsStore&) = delete;
  ProviderSettingsStore& operator=(const ProviderSettingsStore&) = delete;

  platform::Published<std::vector<AIProviderConfig>> configuredAIProviders{owner_, {}};
  platform::Published<AIProvider> selectedTranscriptionProvider{owner_, AIProvider::openAI};
  platform::Published<AIProvider> selectedTranslationProvider{owner_, AIProvider::openAI};
  platform::Published<AIProvider> selectedFormattingProvider{owner_, AIProvider::openAI};
  platform::Published<AIProvider> selectedPowerModeProvider{owner_, AIProvider::openAI};
  platform::Published<ProviderDefaults> providerDefaults{owner_, ProviderDefaults{}};

  // Keys and tokens to the keychain, the list (markers only) to the suite, then a push.
  void saveAIProviders();
  void addAIProvider(const AIProviderConfig& config);
  // "On-Device (Free)": the device's recogniser stored as a provider (it needs no key and
  // nothing downloaded) and chosen for transcription.
  void useOnDeviceSpeech();
  void updateAIProvider(const AIProviderConfig& config);
  void removeAIProvider(AIProvider provider);
  void saveProviderDefaults();

  std::optional<AIProviderConfig> getAIProviderConfig(AIProvider provider) const;
  std::vector<AIProvider> unconfiguredProviders() const;
  std::vector<AIProviderConfig> transcriptionProviders() const;
  std::vector<AIProviderConfig> translationProviders() const;
  // The translation choices that can translate now: each provider configured for translation
  // with its key, then the on-device translator (`local`) once a language of it is installed.
  std::vector<AIProvider> availableTranslationProviders() const;
  // The translator dictation uses: the one chosen under Default Providers; under Auto the
  // selected one while it can translate, else the first of `availableTranslationProviders`
  // (as Default Providers names it), else the selected one, so the failure names it.
  AIProvider translationProviderInUse() const;
  std::vector<AIProviderConfig> powerModeProviders() const;
  std::optional<AIProviderConfig> selectedTranscriptionProviderConfig() const;
  std::optional<AIProviderConfig> selectedTranslationProviderConfig() const;
  // The whole configured entry of the self-hosted server (the provider protocol's
  // localProviderConfig is the server's own settings inside it).
  std::optional<AIProviderConfig> localProviderEntry() const;
  // The list as stored copies carry it: markers, never a key or token (a key whose item
  // could not be read still counts as present).
  std::vector<AIProviderConfig> safeCopies() const;

private:
  friend class SharedSettings;
  // Joins the stored copies to their keys and tokens; with nothing stored, the single OpenAI
  // key of an earlier release.
  void load();
  void loadDefaults();
  std::vector<AIProviderConfig> providersWhere(bool (AIProviderConfig::*serves)() const) const;
};

}  // namespace orvale
