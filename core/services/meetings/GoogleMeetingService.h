#pragma once
// A meeting's transcription through Google Cloud Speech-to-Text v1's synchronous recognize,
// with speaker diarization when asked. MPEG-4 audio (m4a, aac, mp4) is first converted to
// 16 kHz mono 16-bit WAV; the synchronous method takes at most a minute of audio, so WAV
// audio longer than GoogleSTTService::kMaxPieceSeconds (or larger than its kMaxPieceBytes) is
// sent in pieces of at most that length, recognised one after another and merged in meeting
// time. The key travels only in the "x-goog-api-key" header. Temporary files ("google_stt_",
// "google_chunk_") are gone when a call ends, whatever its outcome.

#include "core/models/AIProviderConfig.h"
#include "core/services/meetings/MeetingTranscriptionService.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

class URLSession;

class GoogleMeetingService final : public MeetingTranscriptionService {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://speech.googleapis.com";
  static constexpr std::string_view kRecognizePath = "/v1/speech:recognize";
  static constexpr std::string_view kDefaultModel = "latest_long";
  static constexpr double kRequestTimeout = 300;  // seconds
  static constexpr std::size_t kMaxPhrases = 500;
  // Larger non-WAV audio is converted and sent in pieces, as WAV is.
  static constexpr std::int64_t maxPayloadSize = 10'485'760;

  GoogleMeetingService(std::string apiKey, std::string projectId, std::string model, URLSession& session,
                       std::string baseURL = std::string(kDefaultBaseURL),
                       std::optional<std::filesystem::path> temporaryFolder = std::nullopt);
  // Nothing unless the configuration is Google's with a key and a project id. The model is
  // the configuration's transcription model, else "latest_long".
  static std::unique_ptr<GoogleMeetingService> make(const AIProviderConfig& config, URLSession& session,
                                                    std::string baseURL = std::string(kDefaultBaseURL),
                                                    std::optional<std::filesystem::path> temporaryFolder = std::nullopt);

  const std::string& model() const { return model_; }
  bool supportsDiarization() const override { return true; }
  std::optional<std::string> displayName() const override { return std::string("Google"); }

  // The model a request names: the configured one when v1 serves it, else "latest_long"
  // (the catalogue's recogniser models of the newer interface are refused by v1).
  static std::string requestModel(const std::string& model);
  // "languageCode": the language's Google locale, a code no language has as it is, "en-US" without one.
  static std::string languageCode(const std::optional<std::string>& language);
  // "encoding" for a file extension (lower-cased), and whether "sampleRateHertz" 16000 goes with it.
  static std::pair<std::string, bool> encoding(std::string extension);
  // "A" for tags 0 and 1 through "Z" for 26, else "Speaker <tag>".
  static std::string speakerLabel(std::int64_t tag);
  // The result of one recognize answer body. Throws MeetingRecordingError ("Failed to parse
  // response", "No speech detected").
  static DiarizedTranscriptionResult parseResponse(std::string_view body, bool withDiarization);
  // The JSON body of one request.
  std::string requestBody(std::string_view audio, const std::string& extension, bool withDiarization,
                          const std::optional<std::string>& language, std::optional<std::int64_t> speakerCount,
                          const std::optional<std::vector<std::string>>& wordBoost) const;

  boost::asio::awaitable<DiarizedTranscriptionResult> transcribe(std::filesystem::path audioURL, bool withDiarization,
                                                                 std::optional<std::string> language,
                                                                 std::optional<std::int64_t> speakerCount,
                                                                 std::optional<std::vector<std::string>> wordBoost) override;

private:
  struct Call;
  boost::asio::awaitable<DiarizedTranscriptionResult> run(Call& call);

  std::string apiKey_;
  std::string projectId_;
  std::string model_;
  URLSession& session_;
  std::string baseURL_;
  std::filesystem::path temporaryFolder_;
};

}  // namespace orvale
