#pragma once
// Batch transcription through ElevenLabs' speech-to-text endpoint, the file sent as a
// multipart form with the key in "xi-api-key".

#include "core/services/speech/KeyedTranscriptionService.h"

#include <string_view>

namespace orvale {

class ElevenLabsTranscriptionService : public KeyedTranscriptionServiceOf<ElevenLabsTranscriptionService> {
public:
  static constexpr AIProvider kProvider = AIProvider::elevenLabs;
  static constexpr std::string_view kDefaultBaseURL = "https://api.elevenlabs.io";
  static constexpr std::string_view kPath = "/v1/speech-to-text";
  // A key is checked by reading its user record.
  static constexpr std::string_view kKeyCheckPath = "/v1/user";
  static HTTPHeaders keyHeaders(const std::string& key) { return {{"xi-api-key", key}}; }

  using KeyedTranscriptionServiceOf::KeyedTranscriptionServiceOf;

  using TranscriptionProvider::transcribe;
  // Form fields: "model_id", "language_code" (the three-letter code, only with a language)
  // and the file as "file". The hint is not used: the endpoint takes no prompt.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
};

}  // namespace orvale
