#pragma once
// Batch transcription through Google Cloud Speech-to-Text (v2): the file goes inline as
// base64 to the project's implicit recognizer, the key in the "X-Goog-Api-Key" header.

#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranscriptionProvider.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class GoogleSTTService : public TranscriptionProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://speech.googleapis.com";
  static constexpr std::string_view kProjectsPath = "/v2/projects";
  // The locale sent when the caller leaves the language open: the models taken here
  // recognise one named language.
  static constexpr std::string_view kFallbackLanguageCode = "en-US";
  // The recognizer model the catalogue's "default" stands for: the current general model.
  static constexpr std::string_view kDefaultRecognizerModel = "chirp_3";
  // Synchronous recognition takes at most one minute and 10 MB of inline audio (base64
  // grows it by a third): longer recordings are sent as pieces within these.
  static constexpr double kMaxPieceSeconds = 55;
  static constexpr std::int64_t kMaxPieceBytes = 7'000'000;

  // Nothing unless the configuration is Google's, its key is not empty and it names a
  // project. The model is the configuration's transcription model, else the catalogue's default.
  static std::unique_ptr<GoogleSTTService> make(const AIProviderConfig& config,
                                                HTTPClient& httpClient = HTTPClient::shared(),
                                                std::string baseURL = std::string(kDefaultBaseURL));

  GoogleSTTService(std::string apiKey, std::string projectId, std::string model, HTTPClient& httpClient,
                   std::string baseURL = std::string(kDefaultBaseURL));

  AIProvider providerId() const override { return AIProvider::google; }
  bool isConfigured() const override { return !apiKey_.empty() && !projectId_.empty(); }
  std::string model() const override { return model_; }
  const std::string& projectId() const { return projectId_; }
  // base + "/v2/projects".
  std::string projectsEndpoint() const { return baseURL_ + std::string(kProjectsPath); }
  // The implicit recognizer's recognize URL; nothing when the project id is not a plain one.
  std::optional<std::string> recognizeEndpoint() const;
  double timeout() const { return timeout_; }
  void setTimeout(double seconds) { timeout_ = seconds; }

  // The model name the recognizer is asked for: the catalogue's "default" is
  // kDefaultRecognizerModel; any other name (a stored older one too) is sent as it is.
  std::string recognizerModel() const;

  // Lower-case letters, digits, "-", "." and ":" (a domain-scoped project), starting with a
  // letter or digit: anything else could leave the project's path.
  static bool isPlainProjectId(std::string_view id);

  using TranscriptionProvider::transcribe;
  // The results' transcripts joined with one space; a recording over kMaxPieceSeconds is
  // recognised piece by piece, in order, the pieces' texts joined the same way. A project id
  // that is not plain throws transcriptionFailed before anything is sent; no transcript throws
  // emptyResponse. The hint is not used.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;
  // Lists the project's recognizers with the key. Throws what the service's answer means (see speechservice::checkKey).
  asio::awaitable<void> checkAPIKey(std::string key);
  // checkAPIKey's bool form.
  asio::awaitable<bool> validateAPIKey(std::string key) override;

private:
  // One synchronous request: the results' transcripts joined, empty when there is no speech.
  asio::awaitable<std::string> recognize(std::string url, std::filesystem::path audio, std::string languageCode);

  std::string apiKey_;
  std::string projectId_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
  double timeout_;
};

}  // namespace orvale
