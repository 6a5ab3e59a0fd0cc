/*
 * Uploads a recording, creates a transcript job that names the upload, then polls that job until
 * it completes, fails or runs out of polls. Each stage feeds the next: the upload answer gives the
 * audio location, the job answer gives the id in the poll URL, and the completed poll is turned
 * into the result. The helpers above the class build requests and read answers, and they throw
 * DecodingError where an answer has the wrong shape. The service keeps only its configuration and
 * references to the session and the clock, so calls share no progress.
 */
#include "core/services/meetings/AssemblyAIMeetingService.h"

#include "core/models/MeetingRecordingError.h"
#include "core/networking/URLEncoding.h"
#include "core/networking/URLSession.h"
#include "core/services/speech/AssemblyAITranscriptionService.h"
#include "core/services/speech/SpeechServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::DecodingError;
using platform::json::Json;

namespace {

// The answers are read strictly: a listed key of another type, or a required one missing,
// fails the whole answer.
const Json* meetingMember(const Json& object, std::string_view key) {
  // An absent key and an explicit JSON null both give nullptr. The pointer refers into the object
  // passed in, so that object must outlive its use.
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string meetingRequiredText(const Json& object, std::string_view key) {
  const Json* value = meetingMember(object, key);
  if (value == nullptr) throw DecodingError(std::string(key), "missing");
  if (!value->is_string()) throw DecodingError(std::string(key), "expected a string");
  return value->get<std::string>();
}

std::optional<std::string> meetingOptionalText(const Json& object, std::string_view key) {
  const Json* value = meetingMember(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) throw DecodingError(std::string(key), "expected a string");
  return value->get<std::string>();
}

// A body that is valid JSON but no object, such as an array, is refused here, so the readers can
// look up keys without checking again.
Json meetingAnswerObject(const platform::Bytes& body) {
  Json answer = platform::json::parseJSON(platform::stringFromBytes(body));
  if (!answer.is_object()) throw DecodingError("", "expected an object");
  return answer;
}

// Only a missing text is tolerated, and becomes an empty string. The language of the result is
// left unset, even when the caller named one.
DiarizedTranscriptionResult meetingCompletedResult(const Json& poll, bool withDiarization) {
  DiarizedTranscriptionResult result;
  result.text = meetingOptionalText(poll, "text").value_or(std::string());
  if (const Json* duration = meetingMember(poll, "audio_duration")) {
    if (!duration->is_number()) throw DecodingError("audio_duration", "expected a number");
    result.duration = duration->get<double>();
  }
  // The array check comes before the diarization test, so an utterances value of the wrong type
  // fails the answer even when speakers were not asked for.
  const Json* utterances = meetingMember(poll, "utterances");
  if (utterances != nullptr && !utterances->is_array()) throw DecodingError("utterances", "expected an array");
  // Without an utterances key the diarization stays unset, whereas an empty array runs on and
  // gives a transcript with no segments. Callers can tell the two apart.
  if (!withDiarization || utterances == nullptr) return result;
  std::vector<SpeakerSegment> segments;
  for (std::size_t i = 0; i < utterances->size(); ++i) {
    const Json& u = (*utterances)[i];
    const std::string where = "utterances[" + std::to_string(i) + "]";
    if (!u.is_object()) throw DecodingError(where, "expected an object");
    // Times must be JSON integers: 900 passes, 900.0 throws. The error names the exact place, for
    // example "utterances[2].start".
    auto integer = [&](std::string_view key) {
      const Json* v = meetingMember(u, key);
      if (v == nullptr || !v->is_number_integer()) throw DecodingError(where + "." + std::string(key), "expected an integer");
      return v->get<std::int64_t>();
    };
    SpeakerSegment segment;
    segment.speaker = meetingRequiredText(u, "speaker");
    segment.text = meetingRequiredText(u, "text");
    segment.startMs = integer("start");
    segment.endMs = integer("end");
    const Json* confidence = meetingMember(u, "confidence");
    if (confidence == nullptr || !confidence->is_number()) throw DecodingError(where + ".confidence", "expected a number");
    segment.confidence = confidence->get<double>();
    segments.push_back(std::move(segment));
  }
  result.diarization = DiarizedTranscript(std::move(segments));
  return result;
}

// The key goes into the header as it is, with no scheme word before it. Polls pass no content type
// because they carry no body.
URLRequest assemblyMeetingRequest(std::string url, std::string method, const std::string& key,
                                  std::optional<std::string_view> contentType) {
  URLRequest request;
  request.url = std::move(url);
  request.httpMethod = std::move(method);
  request.timeoutInterval = AssemblyAIMeetingService::kRequestTimeout;
  request.setValue(key, "authorization");
  if (contentType) request.setValue(*contentType, "Content-Type");
  return request;
}

}  // namespace

// Session and clock are held by reference and must outlive the service. The service itself must
// outlive a running transcribe, which uses its members after each suspension.
AssemblyAIMeetingService::AssemblyAIMeetingService(std::string apiKey, std::string model, URLSession& session,
                                                   std::string baseURL, platform::Clock& clock)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), session_(session), baseURL_(std::move(baseURL)), clock_(clock) {}

std::unique_ptr<AssemblyAIMeetingService> AssemblyAIMeetingService::make(const AIProviderConfig& config,
                                                                         URLSession& session, std::string baseURL,
                                                                         platform::Clock& clock) {
  if (config.provider != AIProvider::assemblyAI || config.apiKey.empty()) return nullptr;
  return std::make_unique<AssemblyAIMeetingService>(config.apiKey, speechservice::transcriptionModel(config), session,
                                                    std::move(baseURL), clock);
}

boost::asio::awaitable<DiarizedTranscriptionResult> AssemblyAIMeetingService::transcribe(
    std::filesystem::path audioURL, bool withDiarization, std::optional<std::string> language,
    std::optional<std::int64_t> speakerCount, std::optional<std::vector<std::string>> wordBoost) {
  // The file is read before any request, so an unreadable one fails without network traffic. The
  // shared pointer keeps the bytes alive while the upload is suspended.
  auto body = std::make_shared<const platform::Bytes>(speechservice::readAudioFile(audioURL));

  URLRequest upload = assemblyMeetingRequest(baseURL_ + std::string(AssemblyAITranscriptionService::kUploadPath), "POST",
                                             apiKey_, "application/octet-stream");
  auto [uploadBody, uploadResponse] = co_await session_.upload(upload, body);
  // Only 200 counts as success here and for the job; another 2xx code such as 201 is a failure.
  if (uploadResponse.statusCode != 200) throw MeetingRecordingError::transcriptionFailed("Failed to upload audio");
  const std::string audioLocation = meetingRequiredText(meetingAnswerObject(uploadBody), "upload_url");

  // A language code the service knows is sent; without one it detects the language.
  std::optional<Language> spoken = language ? platform::fromRawValue<Language>(*language) : std::nullopt;
  std::optional<int> expected;
  if (speakerCount) expected = static_cast<int>(*speakerCount);
  URLRequest job = assemblyMeetingRequest(baseURL_ + std::string(AssemblyAITranscriptionService::kTranscriptPath), "POST",
                                          apiKey_, "application/json");
  job.httpBody = platform::bytesFromString(AssemblyAITranscriptionService::transcriptJobBody(
      audioLocation, model_, spoken, wordBoost.value_or(std::vector<std::string>{}), withDiarization, expected));
  auto [jobBody, jobResponse] = co_await session_.data(job);
  if (jobResponse.statusCode != 200) throw MeetingRecordingError::transcriptionFailed("Failed to start transcription");
  Json created = meetingAnswerObject(jobBody);
  // The value is not used; the call only insists that the answer has a status, so an answer
  // without one fails before polling begins.
  meetingRequiredText(created, "status");
  const std::string jobURL = job.url + "/" + percentEncode(meetingRequiredText(created, "id"));

  // The loop has no condition of its own and ends by a return or a throw. It polls before it
  // waits, so a job already finished costs no delay.
  for (int attempt = 0;; ++attempt) {
    URLRequest poll = assemblyMeetingRequest(jobURL, "GET", apiKey_, std::nullopt);
    auto [pollBody, pollResponse] = co_await session_.data(poll);
    Json state = meetingAnswerObject(pollBody);
    const std::string status = meetingRequiredText(state, "status");
    // The comparison is exact. A status other than "completed" or "error", "Completed" included,
    // counts as still running.
    if (status == "completed") co_return meetingCompletedResult(state, withDiarization);
    if (status == "error")
      throw MeetingRecordingError::transcriptionFailed(meetingOptionalText(state, "error").value_or("Transcription failed"));
    co_await clock_.sleepFor(platform::seconds(kPollInterval));
    // Attempts count from 0, so attempt 119 is the 120th poll. The check follows the wait, which
    // makes 120 waits of 5 s: ten minutes, plus the time of the requests.
    if (attempt == kMaxPolls - 1) throw MeetingRecordingError::transcriptionFailed("Transcription timed out");
  }
}

}  // namespace orvale
