#pragma once
// The Whisper engine here is whisper.cpp on the CPU (platform/speech/WhisperEngine.h); the name is the provider's.
// Transcription on the device with a Whisper engine, loaded on the first use from the model
// already on the device (never downloaded) and kept for the life of the service.

#include "app/audio/AudioLog.h"
#include "core/models/LocalModelSettings.h"
#include "core/protocols/TranscriptionProvider.h"
#include "platform/speech/WhisperEngine.h"

#include <memory>

namespace orvale {

class WhisperKitTranscriptionService final : public TranscriptionProvider {
public:
  struct Dependencies {
    platform::WhisperEngineLoader loader;         // this build's loader when empty
    std::optional<std::filesystem::path> appSupport;  // the app's support folder (models below it)
    AudioLog log;                                 // the shared log when empty
  };

  WhisperKitTranscriptionService(WhisperKitSettings config, Dependencies deps = {});

  AIProvider providerId() const override { return AIProvider::local; }
  // Only once the engine is loaded and the settings say the model is ready.
  bool isConfigured() const override { return whisperPipe_ != nullptr && config_.status == LocalModelStatus::ready; }
  std::string model() const override;
  const WhisperKitSettings& config() const { return config_; }
  bool isInitializing() const { return isInitializing_; }

  using TranscriptionProvider::transcribe;
  // Throws LocalProviderError, or TranscriptionError (audioFileNotFound, emptyResponse).
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  asio::awaitable<bool> validateAPIKey(std::string) override { co_return true; }

  // Loads the engine; returns at once when it is loaded or a load is already running.
  asio::awaitable<void> initialize();
  // The loaded engine (loading it first), shared with live dictation so that the model is in
  // memory once. Throws LocalProviderError when it cannot load.
  asio::awaitable<std::shared_ptr<platform::WhisperPipeline>> loadedPipeline();

  static std::string whisperLanguageCode(Language language);
  // The decoding options of every transcription, before the language and the hint.
  static platform::WhisperDecodingOptions baseDecodingOptions();

private:
  void log(const std::string& message) const;

  WhisperKitSettings config_;
  platform::WhisperEngineLoader loader_;
  std::filesystem::path appSupport_;
  AudioLog log_;
  std::shared_ptr<platform::WhisperPipeline> whisperPipe_;
  bool isInitializing_ = false;
};

}  // namespace orvale
