#pragma once
// Batch transcription through ElevenLabs' speech-to-text endpoint, the file sent as a
// multipart form with the key in "xi-api-key".

#include "core/services/speech/KeyedTranscriptionService.h"

#include <string_view>

namespace orvale {

class ElevenLabsTranscriptionService : public KeyedTranscriptionService {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.elevenlabs.io";
  static constexpr std::string_view kPath = "/v1/speech-to-text";
  static constexpr std::string_view kUserPath = "/v1/user";

  // Nothing unless the configuration is ElevenLabs' and its key is not empty. The model is
  // the configuration's transcription model, else the catalogue's default.
  static std::unique_ptr<ElevenLabsTranscriptionService> make(const AIProviderConfig& config,
                                                              HTTPClient& httpClient = HTTPClient::shared(),
                                                              std::string baseURL = std::string(kDefaultBaseURL));

  ElevenLabsTranscriptionService(std::string apiKey, std::string model, HTTPClient& httpClient,
                                 std::string baseURL = std::string(kDefaultBaseURL))
      : KeyedTranscriptionService(std::move(apiKey), std::move(model), httpClient, std::move(baseURL)) {}

  AIProvider providerId() const override { return AIProvider::elevenLabs; }
  std::string baseEndpoint() const { return baseURL_ + std::string(kPath); }

  using TranscriptionProvider::transcribe;
  // Form fields: "model_id", "language_code" (the three-letter code, only with a language)
  // and the file as "file". The hint is not used: the endpoint takes no prompt.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  // Reads the key's user record. Throws what the service's answer means (see speechservice::checkKey).
  asio::awaitable<void> checkAPIKey(std::string key) override;
};

}  // namespace orvale
