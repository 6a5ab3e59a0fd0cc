#pragma once
// Batch transcription, with or without speaker labels, through AssemblyAI's transcript jobs:
// the file is uploaded, a job names the upload, and the job is polled until it is final.
// Every request carries the key alone in the "authorization" header.

#include "core/models/AIProviderConfig.h"
#include "core/models/DiarizedTranscriptionResult.h"
#include "core/networking/HTTPClient.h"
#include "core/protocols/TranscriptionProvider.h"
#include "platform/Clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class AssemblyAITranscriptionService : public DiarizationProvider {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.assemblyai.com";
  static constexpr std::string_view kUploadPath = "/v2/upload";
  static constexpr std::string_view kTranscriptPath = "/v2/transcript";
  static constexpr std::uint64_t pollingIntervalSeconds = 3;
  // 30 minutes of waiting: the service takes a fraction of the audio's length, and meetings
  // record up to two hours by default, far past the 3 minutes a dictation needs.
  static constexpr int maxPollingAttempts = 600;
  // What a job still queued or running when the waiting ends says: the audio did not fail.
  static constexpr std::string_view kStillProcessingMessage =
      "AssemblyAI is still processing the recording. Please try again later.";
  // Most key terms a job sends (the service takes up to 200 with its broadest model).
  static constexpr std::size_t kMaxWordBoost = 100;

  // Nothing unless the configuration is AssemblyAI's and its key is not empty. The model is
  // the configuration's transcription model, else the catalogue's default.
  static std::unique_ptr<AssemblyAITranscriptionService> make(const AIProviderConfig& config,
                                                              HTTPClient& httpClient = HTTPClient::shared(),
                                                              std::string baseURL = std::string(kDefaultBaseURL),
                                                              platform::Clock& clock = platform::Clock::system());

  AssemblyAITranscriptionService(std::string apiKey, std::string model, HTTPClient& httpClient,
                                 std::string baseURL = std::string(kDefaultBaseURL),
                                 platform::Clock& clock = platform::Clock::system());

  AIProvider providerId() const override { return AIProvider::assemblyAI; }
  bool isConfigured() const override { return !apiKey_.empty(); }
  std::string model() const override { return model_; }
  bool supportsDiarization() const override { return true; }
  std::string uploadEndpoint() const { return baseURL_ + std::string(kUploadPath); }
  std::string transcriptEndpoint() const { return baseURL_ + std::string(kTranscriptPath); }
  // Idle time-out of each request, in seconds.
  double timeout() const { return timeout_; }
  void setTimeout(double seconds) { timeout_ = seconds; }

  // The model that covers the most languages, tried after a current model of the catalogue.
  static constexpr std::string_view kFallbackModel = "universal-2";
  // The job's `speech_models`: the model, then kFallbackModel after a current catalogue
  // model; any other name alone, as it is.
  static std::vector<std::string> speechModels(const std::string& model);

  // The hint as the job's key terms (`keyterms_prompt`): its comma-, semicolon- or
  // line-separated phrases, trimmed, empty ones dropped, at most kMaxWordBoost.
  static std::vector<std::string> wordBoost(const std::optional<std::string>& promptHint);

  // The JSON body of a transcript job, shared by dictation and meetings: the upload, the
  // `speech_models` list, speaker labels (and the expected count) when asked, the language's
  // code or, without one, language detection, and the first kMaxWordBoost key terms.
  static std::string transcriptJobBody(const std::string& audioLocation, const std::string& model,
                                       std::optional<Language> language, const std::vector<std::string>& keyterms,
                                       bool speakerLabels, std::optional<int> speakersExpected);

  using TranscriptionProvider::transcribe;
  // The job's text; a finished job without text throws emptyResponse.
  asio::awaitable<std::string> transcribe(std::filesystem::path audioURL, std::optional<Language> language,
                                          std::optional<std::string> promptHint) override;

  using DiarizationProvider::transcribeWithDiarization;
  // The job with speaker labels (and the expected number of speakers when given); the
  // utterances become the segments in the order received.
  asio::awaitable<DiarizedTranscriptionResult> transcribeWithDiarization(std::filesystem::path audioURL,
                                                                         std::optional<Language> language,
                                                                         std::optional<std::string> promptHint,
                                                                         std::optional<int> speakerCount) override;

  // Lists one transcript with the key. Throws what the service's answer means (see speechservice::checkKey).
  asio::awaitable<void> checkAPIKey(std::string key);
  // checkAPIKey's bool form.
  asio::awaitable<bool> validateAPIKey(std::string key) override;

private:
  asio::awaitable<DiarizedTranscriptionResult> run(std::filesystem::path audioURL, std::optional<Language> language,
                                                   std::optional<std::string> promptHint, bool diarize,
                                                   std::optional<int> speakerCount);

  std::string apiKey_;
  std::string model_;
  HTTPClient& http_;
  std::string baseURL_;
  platform::Clock& clock_;
  double timeout_;
};

}  // namespace orvale
