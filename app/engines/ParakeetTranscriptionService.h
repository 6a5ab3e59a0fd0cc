#pragma once
// The Parakeet engine (provider parakeetMLX) here runs on ggml through whisper.cpp on the CPU.
// Transcription on the device with the Parakeet engine, loaded on the first use from the model
// file the installer made ready (never downloaded) and kept for the life of the service. The
// model picks the language itself and takes no prompt.

#include "app/audio/AudioLog.h"
#include "core/protocols/TranscriptionProvider.h"
#include "platform/speech/ParakeetEngine.h"

#include <filesystem>
#include <memory>

namespace orvale {

class ParakeetTranscriptionService final : public TranscriptionProvider {
public:
  struct Dependencies {
    platform::ParakeetEngineLoader loader;  // this build's loader when empty
    AudioLog log;                           // the shared log when empty
  };

  explicit ParakeetTranscriptionService(std::filesystem::path modelFile, Dependencies deps = {});

  AIProvider providerId() const override { return AIProvider::parakeetMLX; }
  bool isConfigured() const override { return true; }
  std::string model() const override;
  const std::filesystem::path& modelFile() const { return modelFile_; }

  using TranscriptionProvider::transcribe;
  // Throws TranscriptionError: audioFileNotFound, emptyResponse, transcriptionFailed (with the
  // engine's reason, a model that cannot load included).
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  asio::awaitable<bool> validateAPIKey(std::string) override { co_return true; }

  // The loaded engine (loading it first), shared with live dictation so that the model is in
  // memory once. Throws TranscriptionError (transcriptionFailed) when it cannot load.
  asio::awaitable<std::shared_ptr<platform::WhisperPipeline>> loadedPipeline();

private:
  std::filesystem::path modelFile_;
  platform::ParakeetEngineLoader loader_;
  AudioLog log_;
  std::shared_ptr<platform::WhisperPipeline> pipeline_;
};

}  // namespace orvale
