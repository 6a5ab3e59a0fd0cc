#pragma once
// The on-device engines' part of the app's settings: the Whisper and Parakeet models, the
// on-device language model and the on-device translator, each one stored record, and the
// questions asked about them (ready, enabled, storage used). Part of SharedSettings, which
// binds every member to its key in the app-group suite and announces each change as its own;
// a file that needs only the engines' settings includes this header beside SharedSettings.h.
//
// Main thread only, like the settings that own it.

#include "core/models/AIProvider.h"
#include "core/models/ConversationContext.h"
#include "core/models/LocalModelSettings.h"
#include "platform/Published.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

class LocalModelSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  LocalModelSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  LocalModelSettingsStore(const LocalModelSettingsStore&) = delete;
  LocalModelSettingsStore& operator=(const LocalModelSettingsStore&) = delete;

  platform::Published<WhisperKitSettings> whisperKitConfig{owner_, WhisperKitSettings{}};
  platform::Published<ParakeetMLXSettings> parakeetMLXConfig{owner_, ParakeetMLXSettings{}};
  platform::Published<AppleIntelligenceConfig> appleIntelligenceConfig{owner_, AppleIntelligenceConfig{}};
  platform::Published<AppleTranslationConfig> appleTranslationConfig{owner_, AppleTranslationConfig{}};

  void saveWhisperKitConfig();
  void saveParakeetMLXConfig();
  void saveAppleIntelligenceConfig();
  void saveAppleTranslationConfig();
  bool whisperKitStatus() const;
  bool isAppleIntelligenceEnabled() const;
  bool isAppleTranslationEnabled() const;
  bool isLocalFormattingAvailable() const;
  ConversationContext::LocalProviderAvailability localProviderAvailability() const;
  std::int64_t localModelStorageBytes() const;
  std::string localModelStorageFormatted() const;
  ParakeetMLXSettings parakeetConfig() const { return parakeetMLXConfig.get(); }
  // The Parakeet model is ready and switched on for transcription.
  bool isParakeetEnabled() const;
  // The on-device recognisers that can transcribe now, whether or not they were added as
  // providers: the device's recogniser when its model is installed, Whisper and Parakeet when
  // their models are ready. What the transcription pickers list beside the configured providers.
  std::vector<AIProvider> onDeviceTranscriptionProviders() const;

private:
  friend class SharedSettings;
  // Each stored configuration replaces its default when it decodes.
  void load();
};

}  // namespace orvale
