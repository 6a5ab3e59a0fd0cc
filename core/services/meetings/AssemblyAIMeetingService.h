#pragma once
// A meeting's transcription through AssemblyAI's transcript jobs: the file is uploaded, a
// job names the upload (speaker labels when asked), and the job is polled every 5 s, at most
// 120 times. Holds no state of its own between calls.

#include "core/models/AIProviderConfig.h"
#include "core/services/meetings/MeetingTranscriptionService.h"
#include "platform/Clock.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvale {

class URLSession;

class AssemblyAIMeetingService final : public MeetingTranscriptionService {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.assemblyai.com";
  static constexpr double kRequestTimeout = 60;  // seconds
  static constexpr double kPollInterval = 5;     // seconds
  static constexpr int kMaxPolls = 120;

  AssemblyAIMeetingService(std::string apiKey, std::string model, URLSession& session,
                           std::string baseURL = std::string(kDefaultBaseURL),
                           platform::Clock& clock = platform::Clock::system());
  // Nothing unless the configuration is AssemblyAI's with a key. The model is the
  // configuration's transcription model, else the catalogue's default.
  static std::unique_ptr<AssemblyAIMeetingService> make(const AIProviderConfig& config, URLSession& session,
                                                        std::string baseURL = std::string(kDefaultBaseURL),
                                                        platform::Clock& clock = platform::Clock::system());

  const std::string& apiKey() const { return apiKey_; }
  const std::string& model() const { return model_; }
  bool supportsDiarization() const override { return true; }
  std::optional<std::string> displayName() const override { return std::string("AssemblyAI"); }

  // Throws MeetingRecordingError (transcriptionFailed) for the service's refusals and
  // failed jobs; transport, file and decoding errors pass unchanged.
  boost::asio::awaitable<DiarizedTranscriptionResult> transcribe(std::filesystem::path audioURL, bool withDiarization,
                                                                 std::optional<std::string> language,
                                                                 std::optional<std::int64_t> speakerCount,
                                                                 std::optional<std::vector<std::string>> wordBoost) override;

private:
  std::string apiKey_;
  std::string model_;
  URLSession& session_;
  std::string baseURL_;
  platform::Clock& clock_;
};

}  // namespace orvale
