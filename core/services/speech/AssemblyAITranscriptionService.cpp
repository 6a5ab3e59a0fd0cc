/*
 * Turns one audio file into text in three stages: the bytes are uploaded, a job is created that
 * names the upload's location, and the job's URL is polled until its status is final. Both
 * transcription calls go through run and differ in whether speaker labels are requested and in
 * whether an empty text is an error. The small JSON readers throw one shared unparsable error for
 * a missing or mistyped field, so a malformed answer ends the sequence at the stage where it
 * arrives. No job state stays in the object between calls.
 */
#include "core/services/speech/AssemblyAITranscriptionService.h"

#include "core/networking/URLEncoding.h"
#include "core/services/speech/SpeechServiceSupport.h"
#include "platform/json/JSONCoding.h"

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cctype>

namespace orvale {

using platform::json::Json;
using Kind = TranscriptionError::Kind;

namespace {

constexpr std::string_view kName = "AssemblyAI";

// The casts matter for non-ASCII text: where char is signed, a UTF-8 byte such as 0xC3 would reach
// isspace as a negative number, which is undefined behaviour. A phrase made of blanks alone comes
// back empty.
std::string trimmedPhrase(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// A JSON null counts as an absent key, so callers test one null pointer for both. The pointer
// refers into object and must not outlive it.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string requiredText(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) throw speechservice::unparsable(kName);
  return value->get<std::string>();
}

// Absent and null give nullopt, but a value of another type still throws: "text": 5 is a malformed
// answer, not a missing text.
std::optional<std::string> optionalText(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw speechservice::unparsable(kName);
  return value->get<std::string>();
}

// A number with a fraction part is refused as well: 900 is read, 900.0 throws.
std::int64_t requiredInteger(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_number_integer()) throw speechservice::unparsable(kName);
  return value->get<std::int64_t>();
}

// Integers are accepted here, so a confidence sent as 1 is read as 1.0.
double requiredNumber(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_number()) throw speechservice::unparsable(kName);
  return value->get<double>();
}

// The result of a finished job; speaker segments only when they were asked for.
DiarizedTranscriptionResult completedResult(const Json& job, bool diarize) {
  DiarizedTranscriptionResult result;
  // A finished job may carry no text; the empty string is passed on, and transcribe decides that
  // it is an error.
  result.text = optionalText(job, "text").value_or(std::string());
  result.language = optionalText(job, "language_code");
  if (const Json* duration = member(job, "audio_duration")) {
    if (!duration->is_number()) throw speechservice::unparsable(kName);
    result.duration = duration->get<double>();
  }
  if (!diarize) return result;
  const Json* utterances = member(job, "utterances");
  // No list leaves diarization unset, while an empty list goes on to set a transcript with no
  // segments, so callers can tell the two apart.
  if (!utterances) return result;
  if (!utterances->is_array()) throw speechservice::unparsable(kName);
  std::vector<SpeakerSegment> segments;
  for (const Json& u : *utterances) {
    // One malformed utterance discards the whole result; skipping it would leave an unnoticed gap
    // in the conversation.
    if (!u.is_object()) throw speechservice::unparsable(kName);
    SpeakerSegment segment;
    segment.speaker = requiredText(u, "speaker");
    segment.text = requiredText(u, "text");
    segment.startMs = requiredInteger(u, "start");
    segment.endMs = requiredInteger(u, "end");
    segment.confidence = requiredNumber(u, "confidence");
    segments.push_back(std::move(segment));
  }
  result.diarization = DiarizedTranscript(std::move(segments));
  return result;
}

}  // namespace

std::vector<std::string> AssemblyAITranscriptionService::speechModels(const std::string& model) {
  std::vector<std::string> models{model};
  // The service no longer falls back on its own: the broadest model takes the languages a
  // current model of the catalogue does not transcribe.
  auto current = availableSTTModels(AIProvider::assemblyAI);
  // The first test keeps the fallback from being listed twice: "universal-2" gives one entry, the
  // catalogue's "universal-3-5-pro" gives two, and "best", which is not in the catalogue, goes
  // alone.
  if (model != kFallbackModel && std::find(current.begin(), current.end(), model) != current.end())
    models.emplace_back(kFallbackModel);
  return models;
}

std::unique_ptr<AssemblyAITranscriptionService> AssemblyAITranscriptionService::make(const AIProviderConfig& config,
                                                                                     HTTPClient& httpClient,
                                                                                     std::string baseURL,
                                                                                     platform::Clock& clock) {
  if (config.provider != AIProvider::assemblyAI || config.apiKey.empty()) return nullptr;
  std::string model = speechservice::transcriptionModel(config);
  return std::make_unique<AssemblyAITranscriptionService>(config.apiKey, std::move(model), httpClient,
                                                          std::move(baseURL), clock);
}

// The client and the clock are held by reference, so both must outlive the service and its running
// calls. Unlike make, this accepts an empty key; isConfigured then returns false.
AssemblyAITranscriptionService::AssemblyAITranscriptionService(std::string apiKey, std::string model,
                                                               HTTPClient& httpClient, std::string baseURL,
                                                               platform::Clock& clock)
    : apiKey_(std::move(apiKey)),
      model_(std::move(model)),
      http_(httpClient),
      baseURL_(std::move(baseURL)),
      clock_(clock),
      timeout_(speechservice::kShortRequestTimeout) {}

std::vector<std::string> AssemblyAITranscriptionService::wordBoost(const std::optional<std::string>& promptHint) {
  std::vector<std::string> words;
  if (!promptHint) return words;
  std::string_view rest = *promptHint;
  // Only kept phrases count toward the limit. "Kubernetes;\n Dr. Müller" yields "Kubernetes", then
  // an empty piece between the semicolon and the line break, which is dropped, then "Dr. Müller".
  while (!rest.empty() && words.size() < kMaxWordBoost) {
    auto cut = rest.find_first_of(",;\n");
    std::string phrase = trimmedPhrase(rest.substr(0, cut));
    if (!phrase.empty()) words.push_back(std::move(phrase));
    // This must come before the removal below: npos + 1 wraps to 0, so nothing would be removed
    // and the last phrase would be read again.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return words;
}

std::string AssemblyAITranscriptionService::transcriptJobBody(const std::string& audioLocation, const std::string& model,
                                                              std::optional<Language> language,
                                                              const std::vector<std::string>& keyterms,
                                                              bool speakerLabels, std::optional<int> speakersExpected) {
  // The service refuses the singular "speech_model"; the list is tried in order. A stored
  // model name the service no longer serves is sent as it is, and its answer says so.
  Json job{{"audio_url", audioLocation}, {"speech_models", speechModels(model)}};
  if (speakerLabels) {
    job["speaker_labels"] = true;
    // The count is sent only together with speaker labels; without them it is ignored.
    if (speakersExpected) job["speakers_expected"] = *speakersExpected;
  }
  // Without a code the service would assume English; detection lets it find the language.
  std::optional<std::string> code = language ? assemblyAICode(*language) : std::nullopt;
  // Detection also serves a language that was given but has no code here. Exactly one of the two
  // fields is sent.
  if (code)
    job["language_code"] = *code;
  else
    job["language_detection"] = true;
  if (!keyterms.empty()) {
    // The cap is repeated because this list comes from the caller and need not have passed through
    // wordBoost: of 150 terms, the first 100 are sent.
    std::vector<std::string> words(keyterms.begin(),
                                   keyterms.begin() + static_cast<std::ptrdiff_t>(std::min(keyterms.size(), kMaxWordBoost)));
    job["keyterms_prompt"] = words;
  }
  return platform::json::dumpJSON(job);
}

asio::awaitable<std::string> AssemblyAITranscriptionService::transcribe(std::filesystem::path audioURL,
                                                                        std::optional<Language> language,
                                                                        std::optional<std::string> promptHint) {
  auto result = co_await run(std::move(audioURL), language, std::move(promptHint), false, std::nullopt);
  // Checked here and not in run, so that a diarized call may return a result whose text is empty.
  if (!speechservice::hasText(result.text)) throw TranscriptionError(Kind::emptyResponse);
  co_return std::move(result.text);
}

asio::awaitable<DiarizedTranscriptionResult> AssemblyAITranscriptionService::transcribeWithDiarization(
    std::filesystem::path audioURL, std::optional<Language> language, std::optional<std::string> promptHint,
    std::optional<int> speakerCount) {
  co_return co_await run(std::move(audioURL), language, std::move(promptHint), true, speakerCount);
}

// The parameters are taken by value so that they live in the coroutine's frame across each
// suspension. The members are read through this, so the service must stay alive until the call
// ends.
asio::awaitable<DiarizedTranscriptionResult> AssemblyAITranscriptionService::run(
    std::filesystem::path audioURL, std::optional<Language> language, std::optional<std::string> promptHint,
    bool diarize, std::optional<int> speakerCount) {
  const std::string name(kName);
  // Read first, so a file that is refused costs no request.
  auto bytes = speechservice::readAudioFile(audioURL);

  // Requests and headers are built before each await: GCC 12 cannot keep the temporaries
  // of an awaited expression alive across the suspension.
  const HTTPHeaders uploadHeaders{{"authorization", apiKey_}, {"Content-Type", "application/octet-stream"}};
  URLRequest uploadRequest = speechservice::makeRequest("POST", uploadEndpoint(), uploadHeaders, std::move(bytes), timeout_);
  auto upload = co_await speechservice::sendForJSON(http_, std::move(uploadRequest), name);
  const std::string audioLocation = requiredText(upload, "upload_url");

  const HTTPHeaders jobHeaders{{"authorization", apiKey_}, {"Content-Type", "application/json"}};
  URLRequest jobRequest = speechservice::makeRequest("POST", transcriptEndpoint(), jobHeaders,
                                                     platform::bytesFromString(transcriptJobBody(
                                                         audioLocation, model_, language, wordBoost(promptHint), diarize,
                                                         speakerCount)), timeout_);
  auto created = co_await speechservice::sendForJSON(http_, std::move(jobRequest), name);
  // The id comes from the service's answer, so it is encoded before it becomes part of the path.
  // The status in the creation answer is not read; the first poll gets it.
  const std::string jobURL = transcriptEndpoint() + "/" + percentEncode(requiredText(created, "id"));

  // The first poll goes out at once and the waits fall between polls: 600 attempts make 599 waits
  // of 3 seconds, 1797 seconds besides the requests themselves.
  for (int attempt = 1; attempt <= maxPollingAttempts; ++attempt) {
    const HTTPHeaders pollHeaders{{"authorization", apiKey_}};
    URLRequest pollRequest = speechservice::makeRequest("GET", jobURL, pollHeaders, std::nullopt, timeout_);
    auto state = co_await speechservice::sendForJSON(http_, std::move(pollRequest), name);
    const std::string status = requiredText(state, "status");
    // The comparison is exact. A status other than "completed" and "error", even an unknown one,
    // counts as still running.
    if (status == "completed") co_return completedResult(state, diarize);
    if (status == "error") {
      auto message = optionalText(state, "error");
      throw TranscriptionError::transcriptionFailed(message && !message->empty() ? *message
                                                                                  : std::string("Transcription failed"));
    }
    // No wait follows the last poll, since nothing would read its outcome.
    if (attempt == maxPollingAttempts) break;
    // A cancelled wait ends the call as cancelled; it is reported after the handler.
    bool cancelled = false;
    // Only the wait stands inside the try, so what sendForJSON throws reaches the caller
    // unchanged.
    try {
      const auto interval = std::chrono::duration_cast<platform::Clock::Duration>(
          std::chrono::seconds(pollingIntervalSeconds));
      co_await clock_.sleepFor(interval);
    } catch (const boost::system::system_error&) {
      cancelled = true;
    }
    if (cancelled) throw TranscriptionError(Kind::cancelled);
  }
  throw TranscriptionError::transcriptionFailed(std::string(kStillProcessingMessage));
}

asio::awaitable<void> AssemblyAITranscriptionService::checkAPIKey(std::string key) {
  // The key under test is the argument, not apiKey_, so a key can be checked before it is stored.
  // The limit keeps the listing to one entry.
  auto request = speechservice::keyCheckRequest(transcriptEndpoint() + "?limit=1", {{"authorization", key}});
  co_await speechservice::checkKey(http_, key, std::move(request));
}

asio::awaitable<bool> AssemblyAITranscriptionService::validateAPIKey(std::string key) {
  // A lost connection gives false just as a refused key does; a caller that needs the reason
  // awaits checkAPIKey itself.
  co_return co_await speechservice::accepts(checkAPIKey(std::move(key)));
}

}  // namespace orvale
