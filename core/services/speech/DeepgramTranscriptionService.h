#pragma once
// Batch transcription through Deepgram's pre-recorded audio endpoint: the file's bytes are the
// request body, the options travel in the query.

#include "core/services/speech/KeyedTranscriptionService.h"

#include <string_view>

namespace orvale {

class DeepgramTranscriptionService : public KeyedTranscriptionServiceOf<DeepgramTranscriptionService> {
public:
  static constexpr AIProvider kProvider = AIProvider::deepgram;
  static constexpr std::string_view kDefaultBaseURL = "https://api.deepgram.com";
  static constexpr std::string_view kPath = "/v1/listen";
  // A key is checked by listing its projects.
  static constexpr std::string_view kKeyCheckPath = "/v1/projects";
  static HTTPHeaders keyHeaders(const std::string& key) { return {{"Authorization", "Token " + key}}; }

  using KeyedTranscriptionServiceOf::KeyedTranscriptionServiceOf;

  using TranscriptionProvider::transcribe;
  // Query: the model, smart formatting, and the language's code, or language detection when
  // no language is given. The hint is not used: the endpoint takes no free-text prompt.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
};

}  // namespace orvale
