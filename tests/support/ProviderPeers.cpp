/*
 * Builds the WebSocket scripts and HTTP handlers that play speech, chat, embedding and translation
 * services for tests. A factory captures its key, lists or callback by value and returns a
 * closure; the closure checks a request in a fixed order, answers the first failed check with an
 * error in that service's shape, and otherwise sends a prepared reply or calls the callback. Where
 * calls are counted or uploads remembered, closures share the state through a shared_ptr, which
 * outlives the factory call. A request body is first parsed with exceptions off, so malformed JSON
 * shows up as a value that is not an object.
 */
#include "tests/support/ProviderPeers.h"

#include "platform/Bytes.h"
#include "platform/Mutex.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

namespace orvale::testing::providers {

using Json = nlohmann::json;

namespace {

// ---- OpenAI ----

std::string openAIError(const std::string& code, const std::string& message, Json param) {
  // The param is a Json and not a string so that a caller can send null, as openAIBetaRefusalEvent
  // does.
  return Json{{"type", "error"},
              {"event_id", "event_err"},
              {"error", {{"type", "invalid_request_error"}, {"code", code}, {"message", message}, {"param", param}}}}
      .dump();
}

// The error event goes before the close, so a client has the reason in hand when the socket ends.
// The close reason repeats the same code after "invalid_request_error.".
std::vector<WebSocketAction> betaRefusal() {
  return {WebSocketAction::sendText(openAIBetaRefusalEvent()),
          WebSocketAction::closeWith(kOpenAIBetaCloseCode, std::string("invalid_request_error.") + kOpenAIBetaRefusalCode)};
}

// The first key of `object` outside `allowed`, as the dotted path the service names.
std::optional<std::string> unknownKey(const Json& object, std::initializer_list<const char*> allowed,
                                      const std::string& prefix) {
  // A value that is not an object has no keys to refuse, so it passes here.
  if (!object.is_object()) return std::nullopt;
  // nlohmann::json keeps object keys sorted, so of several unknown keys the alphabetically first
  // is named. With the prefix "session.audio" and a key "output", the result is
  // "session.audio.output".
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return it.key() == a; }))
      return prefix + "." + it.key();
  }
  return std::nullopt;
}

// What the service answers a `session.update`: the confirmation, or the error event.
std::string answerSessionUpdate(const Json& update) {
  // The update must be a JSON object, since value() throws on other kinds; onFrame calls this only
  // once it has read a type from an object. A missing session becomes an empty object and fails
  // the type check below.
  const Json session = update.value("session", Json::object());
  if (session.value("type", "") != "transcription")
    return openAIError("invalid_value", "Invalid value for 'session.type': expected 'transcription'.", "session.type");
  // The levels are checked from the outside in, so when both the session and its audio hold an
  // unknown key, the error names the one in the session.
  if (auto key = unknownKey(session, {"type", "audio", "include"}, "session"))
    return openAIError("unknown_parameter", "Unknown parameter: '" + *key + "'.", *key);
  const Json audio = session.value("audio", Json::object());
  if (auto key = unknownKey(audio, {"input"}, "session.audio"))
    return openAIError("unknown_parameter", "Unknown parameter: '" + *key + "'.", *key);
  const Json input = audio.value("input", Json::object());
  if (auto key = unknownKey(input, {"format", "noise_reduction", "transcription", "turn_detection"}, "session.audio.input"))
    return openAIError("unknown_parameter", "Unknown parameter: '" + *key + "'.", *key);
  // The format may be left out. When given it must be an object of type audio/pcm, and its rate
  // may be missing but not differ from 24000.
  if (input.contains("format")) {
    const Json& format = input["format"];
    bool pcm = format.is_object() && format.value("type", "") == "audio/pcm";
    if (!pcm || (format.contains("rate") && format["rate"] != 24000))
      return openAIError("invalid_value", "Invalid value for 'session.audio.input.format'.", "session.audio.input.format");
  }
  // The confirmation echoes the client's own settings with an id and object type added, so a
  // client can compare what it asked for with what took effect.
  Json effective = session;
  effective["id"] = "sess_fake";
  effective["object"] = "realtime.transcription_session";
  return Json{{"type", "session.updated"}, {"event_id", "event_upd"}, {"session", effective}}.dump();
}

// ---- AssemblyAI ----

Reply assemblyAIError(const std::string& message) { return Reply::json(400, Json{{"error", message}}.dump()); }

// Gives the names in quotes with commas between, for the error text. Reading the same list as the
// check keeps the message and the rule in step.
std::string modelListText() {
  std::string text;
  for (const auto& m : assemblyAISpeechModels()) text += (text.empty() ? "" : ", ") + ("\"" + m + "\"");
  return text;
}

// ---- Google ----

Reply googleError(int code, const std::string& status, const std::string& message) {
  return Reply::json(code, Json{{"error", {{"code", code}, {"message", message}, {"status", status}}}}.dump());
}

// Reads a little-endian number of up to four bytes, starting from the highest byte so that each
// step shifts the earlier ones up. The bytes 80 3E 00 00 give 0x3E80, which is 16000.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::string openAIBetaRefusalEvent() {
  return openAIError(kOpenAIBetaRefusalCode,
                     "The Realtime Beta API is no longer supported. Please use /v1/realtime for the GA API.", nullptr);
}

// Plays a transcription session: a greeting on upgrade, then an answer to each settings update,
// with other frames handed to react. An upgrade that carries the OpenAI-Beta header is refused and
// its frames are ignored from then on.
WebSocketScript openAIRealtimeTranscription(std::function<std::vector<WebSocketAction>(const WebSocketFrame&)> react) {
  // Set during the upgrade, before the first frame is read.
  auto beta = std::make_shared<bool>(false);
  WebSocketScript script;
  script.onUpgrade = [beta](const RecordedRequest& upgrade) -> std::vector<WebSocketAction> {
    *beta = upgrade.header("OpenAI-Beta").has_value();
    if (*beta) return betaRefusal();
    Json created{{"type", "session.created"},
                 {"event_id", "event_new"},
                 {"session", {{"id", "sess_fake"}, {"object", "realtime.transcription_session"}, {"type", "transcription"}}}};
    return {WebSocketAction::sendText(created.dump())};
  };
  script.onFrame = [beta, react](const WebSocketFrame& frame) -> std::vector<WebSocketAction> {
    // The refusal already holds the error and the close, so nothing more is sent.
    if (*beta) return {};
    // Audio or broken text does not parse, which leaves the type empty and sends the frame on to
    // react.
    Json event = Json::parse(frame.payload, nullptr, false);
    std::string type = event.is_object() ? event.value("type", "") : "";
    // The older event name gets the same refusal as the header, even on a session that was greeted
    // normally.
    if (type == "transcription_session.update") return betaRefusal();
    if (type == "session.update") return {WebSocketAction::sendText(answerSessionUpdate(event))};
    // An empty react is allowed and means that such frames get no answer.
    return react ? react(frame) : std::vector<WebSocketAction>{};
  };
  return script;
}

// The static list lives until the program ends, so callers may hold the reference. Both the check
// in assemblyAITranscriptJob and its error text are made from it.
const std::vector<std::string>& assemblyAISpeechModels() {
  static const std::vector<std::string> models{"assemblyai-stt-3-7", "universal-3-5-pro", "universal-2"};
  return models;
}

// Checks the model fields of a transcript job and gives back the accepted reply when they hold. A
// job that names no model at all is accepted too. The retired speech_model is looked at first, so
// a body with both fields gets the deprecation error.
Handler assemblyAITranscriptJob(Reply accepted) {
  return [accepted](const RecordedRequest& request) -> Reply {
    Json job = Json::parse(request.body, nullptr, false);
    if (!job.is_object()) return assemblyAIError("Invalid JSON body");
    if (job.contains("speech_model"))
      return assemblyAIError(
          "speech_model is deprecated. Use \"speech_models\" instead. See documentation: "
          "https://www.assemblyai.com/docs/pre-recorded-audio/select-the-speech-model");
    if (job.contains("speech_models")) {
      const Json& models = job["speech_models"];
      // A bare string fails is_array, and the loop can only turn valid to false, so "universal-2"
      // outside a list is refused. Testing valid and is_string before get() matters, as get()
      // throws on an element that is not a string.
      bool valid = models.is_array() && !models.empty();
      for (const auto& m : models)
        valid = valid && m.is_string() &&
                std::ranges::find(assemblyAISpeechModels(), m.get<std::string>()) != assemblyAISpeechModels().end();
      if (!valid)
        return assemblyAIError("\"speech_models\" must be a non-empty list containing one or more of: " + modelListText());
    }
    return accepted;
  };
}

// Plays the whole job sequence: upload the bytes, create a job with the returned URL, then poll
// that job until it ends. The handlers share one State, so each step depends on what the earlier
// requests left there. The caller's jobBodies must point to a list, which gets the body of every
// job accepted.
void serveAssemblyAIJobs(FakePeer& peer, AssemblyAIJobs jobs) {
  struct Job {
    std::string audio;
    std::string body;
    // Counts the polls so far and alone decides which status the next one gets.
    int polls = 0;
    // The final answer, empty until the job has finished. It is kept so that finish runs once per
    // job and later polls give the same text.
    std::optional<std::string> end;
  };
  struct State {
    platform::Mutex mutex;
    std::map<std::string, std::string> uploads ORVALE_GUARDED_BY(mutex);  // upload URL -> bytes
    std::vector<Job> jobs ORVALE_GUARDED_BY(mutex);
  };
  // The handlers hold copies of this pointer, so the state lives as long as any of them does.
  auto state = std::make_shared<State>();
  auto unauthorized = [key = jobs.key](const RecordedRequest& request) -> std::optional<Reply> {
    // A missing header is an empty optional, which is unequal to the key, so it is refused like a
    // wrong one.
    if (request.header("authorization") != key) return Reply::json(401, Json{{"error", "Invalid API key"}}.dump());
    return std::nullopt;
  };
  peer.on("POST", "/v2/upload", [state, unauthorized](const RecordedRequest& request) -> Reply {
    if (auto refused = unauthorized(request)) return *refused;
    if (request.header("Content-Type") != "application/octet-stream")
      return assemblyAIError("Content-Type must be application/octet-stream");
    platform::MutexLock lock(state->mutex);
    // Uploads are never removed, so the size plus one is a fresh number: the first URL ends in 1,
    // the second in 2. The lock must be held from here to the insertion, or two uploads could take
    // the same number.
    std::string url = "https://cdn.assemblyai.com/upload/" + std::to_string(state->uploads.size() + 1);
    state->uploads[url] = request.body;
    return Reply::json(200, Json{{"upload_url", url}}.dump());
  });
  // The empty 200 is only a marker that the model fields passed; the real reply needs the job's id
  // and is built further down.
  Handler validJob = assemblyAITranscriptJob(Reply::empty(200));
  peer.on("POST", "/v2/transcript", [state, unauthorized, validJob, jobs](const RecordedRequest& request) -> Reply {
    if (auto refused = unauthorized(request)) return *refused;
    Reply checked = validJob(request);
    if (checked.status != 200) return checked;
    // This parse may throw, but validJob has just shown that the same text is a JSON object.
    Json body = Json::parse(request.body);
    for (const char* retired : {"word_boost", "boost_param"})
      if (body.contains(retired))
        return assemblyAIError(std::string(retired) + " is deprecated. Use \"keyterms_prompt\" instead.");
    if (!body.contains("audio_url") || !body["audio_url"].is_string()) return assemblyAIError("audio_url is required");
    platform::MutexLock lock(state->mutex);
    // The URL must be one that the upload route handed out. An unknown one gets the same error as
    // a file without audio.
    auto upload = state->uploads.find(body["audio_url"].get<std::string>());
    if (upload == state->uploads.end()) return assemblyAIError("Transcoding failed. File does not appear to contain audio.");
    // The polling routes are registered in advance for this many ids, so a further job could never
    // be polled.
    if (state->jobs.size() >= static_cast<std::size_t>(kAssemblyAIMaxJobs)) return Reply::json(429, Json{{"error", "Too many jobs"}}.dump());
    // The id is taken from the size before the push, so it equals the job's index, which is how
    // the polling route finds it.
    const std::string id = "job-" + std::to_string(state->jobs.size());
    // The job takes its own copy of the audio, which finish later receives along with the request
    // body.
    state->jobs.push_back(Job{upload->second, request.body, 0, std::nullopt});
    jobs.jobBodies->push_back(request.body);
    return Reply::json(200, Json{{"id", id}, {"status", "queued"}, {"audio_url", body["audio_url"]}}.dump());
  });
  // Paths are registered one by one, from job-0 up, before any job exists. A poll for an id whose
  // job has not been created gets a 404.
  for (int index = 0; index < kAssemblyAIMaxJobs; ++index) {
    const std::string id = "job-" + std::to_string(index);
    peer.on("GET", "/v2/transcript/" + id, [state, unauthorized, jobs, index, id](const RecordedRequest& request) -> Reply {
      if (auto refused = unauthorized(request)) return *refused;
      platform::MutexLock lock(state->mutex);
      if (static_cast<std::size_t>(index) >= state->jobs.size())
        return Reply::json(404, Json{{"error", "Transcript not found"}}.dump());
      Job& job = state->jobs[static_cast<std::size_t>(index)];
      // With processingPolls at 2, poll 0 answers queued, polls 1 and 2 answer processing, and
      // poll 3 is the first to give the end. With 0, the second request already ends the job.
      const int poll = job.polls++;
      if (poll == 0) return Reply::json(200, Json{{"id", id}, {"status", "queued"}}.dump());
      if (poll <= jobs.processingPolls) return Reply::json(200, Json{{"id", id}, {"status", "processing"}}.dump());
      // finish runs while the mutex is held, so it must not wait for another request to these
      // routes. What it returns must be the text of a JSON object, since this parse throws on
      // malformed text.
      if (!job.end) {
        Json end = Json::parse(jobs.finish(index, job.audio, job.body));
        // The id is set whatever finish gave, but a status from finish is kept, so a test can end
        // a job with another status than completed.
        end["id"] = id;
        if (!end.contains("status")) end["status"] = "completed";
        job.end = end.dump();
      }
      return Reply::json(200, *job.end);
    });
  }
}

// A refused key is a 400 here, not a 401, so a client has to look at the reason in details to tell
// it from a malformed request. geminiModels rewrites the service inside the first detail and
// relies on this shape.
Reply googleInvalidKey() {
  Json details = Json::array({Json{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                   {"reason", "API_KEY_INVALID"},
                                   {"domain", "googleapis.com"},
                                   {"metadata", {{"service", "speech.googleapis.com"}}}}});
  return Reply::json(400, Json{{"error",
                                {{"code", 400},
                                 {"message", "API key not valid. Please pass a valid API key."},
                                 {"status", "INVALID_ARGUMENT"},
                                 {"details", details}}}}
                              .dump());
}

// Walks the chunks after the 12-byte RIFF header, keeps the byte rate from "fmt " and divides the
// declared size of "data" by it: 64000 bytes at 32000 a second give 2 seconds.
std::optional<double> wavDurationSeconds(const std::string& b) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return std::nullopt;
  std::uint32_t byteRate = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    std::string id = b.substr(at, 4);
    std::uint32_t size = le(b, at + 4, 4);
    if (id == "fmt " && at + 16 <= b.size()) byteRate = le(b, at + 8 + 8, 4);
    // If no rate was read before the data, or it is zero, there is nothing to divide by and the
    // length is unknown.
    if (id == "data") return byteRate ? std::optional<double>(double(size) / byteRate) : std::nullopt;
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// Answers a recognition request whose audio sits in a top-level content field. After the key, the
// checks go from the shape of the body to the decoded audio, then its size and its length. The
// transcript callback gets the number of earlier accepted calls and the length in seconds.
Handler googleRecognize(std::string key, std::function<std::string(int index, double seconds)> transcript) {
  auto count = std::make_shared<int>(0);
  return [key, transcript, count](const RecordedRequest& request) -> Reply {
    if (request.header("X-Goog-Api-Key") != key) return googleInvalidKey();
    Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("content") || !body["content"].is_string())
      return googleError(400, "INVALID_ARGUMENT", "Invalid recognition 'content'.");
    auto audio = platform::base64Decode(body["content"].get<std::string>());
    if (!audio) return googleError(400, "INVALID_ARGUMENT", "Invalid value at 'content' (TYPE_BYTES), Base64 decoding failed");
    // The limit applies to the decoded bytes, not to the longer Base64 text. Exactly 10485760
    // bytes still pass.
    if (audio->size() > 10 * 1024 * 1024)
      return googleError(400, "INVALID_ARGUMENT", "Request payload size exceeds the limit: 10485760 bytes.");
    std::string bytes(audio->begin(), audio->end());
    // Audio that does not read as a WAV file counts as 0 seconds, so the length limit below cannot
    // refuse it.
    double seconds = wavDurationSeconds(bytes).value_or(0);
    if (seconds > kGoogleSyncLimitSeconds)
      return googleError(400, "INVALID_ARGUMENT", "Audio can be of a maximum of 60 seconds.");
    std::string text = transcript(*count, seconds);
    // Refused requests have returned by now, so they use up no index.
    ++*count;
    Json result{{"alternatives", Json::array({Json{{"transcript", text}, {"confidence", 0.9}}})},
                {"languageCode", "en-us"}};
    return Reply::json(200, Json{{"results", Json::array({result})}}.dump());
  };
}

const std::vector<std::string>& googleV1Models() {
  static const std::vector<std::string> models{"latest_long", "latest_short", "command_and_search", "phone_call",
                                               "video",       "default",      "medical_conversation", "medical_dictation"};
  return models;
}

// Unlike googleRecognize, this expects a config object beside the audio, and the answer callback
// returns the whole response body, not just a transcript. It gets the call's index, the length in
// seconds and the config as JSON text.
Handler googleV1Recognize(std::string key, std::function<std::string(int, double, const std::string&)> answer) {
  struct Calls {
    platform::Mutex mutex;
    int count ORVALE_GUARDED_BY(mutex) = 0;
  };
  // Copies of the handler share this count, so the index runs on across them.
  auto calls = std::make_shared<Calls>();
  return [key, answer, calls](const RecordedRequest& request) -> Reply {
    // A key in the URL is refused outright, so the call (and its test) fails.
    if (request.queryItem("key")) return googleError(400, "INVALID_ARGUMENT", "The API key must not travel in the URL.");
    if (request.header("x-goog-api-key") != key) return googleInvalidKey();
    Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("config") || !body["config"].is_object())
      return googleError(400, "INVALID_ARGUMENT", "Invalid JSON payload received. Missing 'config'.");
    const Json& config = body["config"];
    if (!config.contains("languageCode")) return googleError(400, "INVALID_ARGUMENT", "Invalid recognition 'config': missing language_code.");
    // The model may be left out; only one that is given has to be in the list.
    if (config.contains("model") && std::ranges::find(googleV1Models(), config["model"].get<std::string>()) == googleV1Models().end())
      return googleError(400, "INVALID_ARGUMENT", "Invalid recognition 'config': The requested model is currently not supported for language : " +
                                                      config["languageCode"].get<std::string>() + ".");
    if (!body.contains("audio") || !body["audio"].is_object() || !body["audio"].contains("content"))
      return googleError(400, "INVALID_ARGUMENT", "RecognitionAudio not set.");
    auto audio = platform::base64Decode(body["audio"]["content"].get<std::string>());
    if (!audio) return googleError(400, "INVALID_ARGUMENT", "Invalid value at 'audio.content' (TYPE_BYTES), Base64 decoding failed");
    std::string bytes(audio->begin(), audio->end());
    // Stays 0 for encodings other than LINEAR16, which are not measured here and so never meet the
    // length limit.
    double seconds = 0;
    if (config.value("encoding", "") == "LINEAR16") {
      auto duration = wavDurationSeconds(bytes);
      // The length test also covers the fixed offsets read next, which lie inside the first 44
      // bytes.
      if (!duration || bytes.size() < 44) return googleError(400, "INVALID_ARGUMENT", "Invalid audio: not a WAV file.");
      // Offset 24 holds the sample rate, and 34 the bits per sample, when the "fmt " chunk comes
      // straight after the 12-byte RIFF header.
      const std::uint32_t rate = le(bytes, 24, 4);
      if (config.value("sampleRateHertz", 0) != static_cast<int>(rate) || le(bytes, 34, 2) != 16)
        return googleError(400, "INVALID_ARGUMENT",
                           "sample_rate_hertz (" + std::to_string(config.value("sampleRateHertz", 0)) +
                               ") in RecognitionConfig must either be omitted or match the value in the WAV header ( " +
                               std::to_string(rate) + ").");
      seconds = *duration;
    }
    if (seconds > kGoogleSyncLimitSeconds)
      return googleError(400, "INVALID_ARGUMENT",
                         "Sync input too long. For audio longer than 1 min use LongRunningRecognize with a 'uri' parameter.");
    int index = 0;
    {
      platform::MutexLock lock(calls->mutex);
      index = calls->count++;
    }
    return Reply::json(200, answer(index, seconds, config.dump()));
  };
}

// Applies the checks of openAIChatCompletionsAnswering and gives the same reply to every request
// that passes.
Handler openAIChatCompletions(Reply answer) {
  return openAIChatCompletionsAnswering([answer](const RecordedRequest&) { return answer; });
}

// Refuses two combinations of parameters and hands other requests to the callback. A body that is
// not a JSON object fails neither check, so the callback sees it as it came.
Handler openAIChatCompletionsAnswering(std::function<Reply(const RecordedRequest&)> answer) {
  return [answer](const RecordedRequest& request) -> Reply {
    Json body = Json::parse(request.body, nullptr, false);
    const bool streams = body.is_object() && body.contains("stream") && body["stream"] == true;
    // An explicit null counts as absent, so it is accepted without streaming.
    if (body.is_object() && body.contains("stream_options") && !body["stream_options"].is_null() && !streams) {
      Json error{{"message", "The 'stream_options' parameter is only allowed when 'stream' is enabled."},
                 {"type", "invalid_request_error"},
                 {"param", "stream_options"},
                 {"code", nullptr}};
      return Reply::json(400, Json{{"error", error}}.dump());
    }
    std::string model = body.is_object() ? body.value("model", "") : "";
    bool reasoning = false;
    // The match is by prefix, so "gpt-5-mini" and "o3-mini" count as reasoning models and
    // "gpt-4o-mini" does not.
    for (const char* prefix : {"o1", "o3", "o4", "gpt-5", "gpt-6", "gpt-7"}) reasoning = reasoning || model.starts_with(prefix);
    // Numbers compare by value, so 1 and 1.0 both pass while 0.7 is refused. A reasoning model was
    // read from an object, so contains() is meaningful here.
    if (reasoning && body.contains("temperature") && body["temperature"] != 1) {
      Json error{{"message", "Unsupported value: 'temperature' does not support " + body["temperature"].dump() +
                                 " with this model. Only the default (1) value is supported."},
                 {"type", "invalid_request_error"},
                 {"param", "temperature"},
                 {"code", "unsupported_value"}};
      return Reply::json(400, Json{{"error", error}}.dump());
    }
    return answer(request);
  };
}

// Serves the same text in both forms: one completion with the pieces joined, or a stream with one
// content chunk per piece. The token counts are the caller's and are not worked out from the text.
Handler openAIChatStream(std::vector<std::string> pieces, std::int64_t promptTokens, std::int64_t completionTokens) {
  return openAIChatCompletionsAnswering([=](const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    const std::string model = body.value("model", "gpt-4o-mini");
    const Json usage{{"prompt_tokens", promptTokens},
                     {"completion_tokens", completionTokens},
                     {"total_tokens", promptTokens + completionTokens},
                     {"prompt_tokens_details", {{"cached_tokens", 0}, {"audio_tokens", 0}}},
                     {"completion_tokens_details", {{"reasoning_tokens", 0}, {"audio_tokens", 0}}}};
    std::string joined;
    for (const auto& p : pieces) joined += p;
    // Only a literal true starts a stream; a missing or false value gets the single completion,
    // which carries its usage whether or not it was asked for.
    if (!(body.contains("stream") && body["stream"] == true)) {
      Json message{{"role", "assistant"}, {"content", joined}, {"refusal", nullptr}};
      return Reply::json(200, Json{{"id", "chatcmpl-test"},
                                   {"object", "chat.completion"},
                                   {"created", 1766000000},
                                   {"model", model},
                                   {"choices", Json::array({Json{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})},
                                   {"usage", usage}}
                                  .dump());
    }
    // The is_object test comes first because value() throws on null, which the checks above let
    // through when streaming.
    const bool includeUsage = body.contains("stream_options") && body["stream_options"].is_object() &&
                              body["stream_options"].value("include_usage", false);
    auto chunk = [&](Json choices, Json chunkUsage) {
      Json c{{"id", "chatcmpl-test"}, {"object", "chat.completion.chunk"}, {"created", 1766000000}, {"model", model},
             {"system_fingerprint", "fp_test"}, {"choices", std::move(choices)}};
      // With include_usage every chunk names "usage": null but the last.
      if (includeUsage) c["usage"] = std::move(chunkUsage);
      return BodyStep::chunk("data: " + c.dump() + "\n\n");
    };
    std::vector<BodyStep> steps;
    // The opening chunk gives the role with empty content, so a client must not take the first
    // chunk for the first piece of text.
    steps.push_back(chunk(Json::array({Json{{"index", 0}, {"delta", {{"role", "assistant"}, {"content", ""}, {"refusal", nullptr}}},
                                            {"logprobs", nullptr}, {"finish_reason", nullptr}}}),
                          nullptr));
    for (const auto& p : pieces)
      steps.push_back(chunk(Json::array({Json{{"index", 0}, {"delta", {{"content", p}}}, {"logprobs", nullptr}, {"finish_reason", nullptr}}}),
                            nullptr));
    // The finish reason comes in a chunk of its own with an empty delta, after the last piece.
    steps.push_back(chunk(Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"logprobs", nullptr}, {"finish_reason", "stop"}}}),
                          nullptr));
    // The counts follow the finish reason in a chunk with no choices. A client that stops at the
    // finish reason misses them, and one that reads choices[0] unchecked fails here.
    if (includeUsage) steps.push_back(chunk(Json::array(), usage));
    // The end marker is not JSON, so a client has to recognise it before parsing.
    steps.push_back(BodyStep::chunk("data: [DONE]\n\n"));
    return Reply::sse(std::move(steps));
  });
}

// Gives one fixed reply to each request that passes the checks of anthropicMessagesAnswering.
Handler anthropicMessages(Reply answer) {
  return anthropicMessagesAnswering([answer](const RecordedRequest&) { return answer; });
}

// Sends the pieces as one message or as a stream of named events, as the request asks. The wrapper
// has already refused bodies that are not objects, so the fields can be read here without another
// test.
Handler anthropicMessagesStream(std::vector<std::string> pieces, std::int64_t inputTokens, std::int64_t outputTokens) {
  return anthropicMessagesAnswering([=](const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    const std::string model = body.value("model", "claude-sonnet-4-5");
    std::string joined;
    for (const auto& p : pieces) joined += p;
    if (!(body.contains("stream") && body["stream"] == true))
      return Reply::json(200, Json{{"id", "msg_test"}, {"type", "message"}, {"role", "assistant"}, {"model", model},
                                   {"content", Json::array({Json{{"type", "text"}, {"text", joined}}})},
                                   {"stop_reason", "end_turn"}, {"stop_sequence", nullptr},
                                   {"usage", {{"input_tokens", inputTokens}, {"output_tokens", outputTokens}}}}
                                  .dump());
    // The type goes both on the event line and into the data, so a client may go by either one.
    // The blank line after the data ends the event.
    auto event = [](const char* type, Json data) {
      data["type"] = type;
      return BodyStep::chunk(std::string("event: ") + type + "\ndata: " + data.dump() + "\n\n");
    };
    std::vector<BodyStep> steps;
    // The input count arrives first, with an output count that is not yet the reply's.
    steps.push_back(event("message_start",
                          {{"message", {{"id", "msg_test"}, {"type", "message"}, {"role", "assistant"}, {"model", model},
                                        {"content", Json::array()}, {"stop_reason", nullptr}, {"stop_sequence", nullptr},
                                        {"usage", {{"input_tokens", inputTokens}, {"cache_creation_input_tokens", 0},
                                                   {"cache_read_input_tokens", 0}, {"output_tokens", 1}}}}}}));
    steps.push_back(event("content_block_start", {{"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}));
    // A ping carries no text; it stands between the block's start and its first delta so that
    // clients have to skip it.
    steps.push_back(event("ping", Json::object()));
    for (const auto& p : pieces)
      steps.push_back(event("content_block_delta", {{"index", 0}, {"delta", {{"type", "text_delta"}, {"text", p}}}}));
    steps.push_back(event("content_block_stop", {{"index", 0}}));
    // Cumulative: the whole reply's output count.
    steps.push_back(event("message_delta", {{"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                            {"usage", {{"output_tokens", outputTokens}}}}));
    // This closes the message; no end marker such as the one in openAIChatStream follows.
    steps.push_back(event("message_stop", Json::object()));
    return Reply::sse(std::move(steps));
  });
}

// Checks headers first, then the body, then the model and its parameters, and calls the callback
// only when all pass. The callback can therefore count on a JSON object with max_tokens.
Handler anthropicMessagesAnswering(std::function<Reply(const RecordedRequest&)> answer) {
  return [answer](const RecordedRequest& request) -> Reply {
    auto error = [](int status, const char* type, std::string message) {
      return Reply::json(status, Json{{"type", "error"},
                                      {"error", {{"type", type}, {"message", std::move(message)}}},
                                      {"request_id", "req_011CTest"}}
                                     .dump());
    };
    // Any value of the key passes, as only its presence is tested; anthropicModels is the one that
    // compares it.
    if (!request.header("x-api-key")) return error(401, "authentication_error", "x-api-key header is required");
    if (!request.header("anthropic-version")) return error(400, "invalid_request_error", "anthropic-version: header is required");
    Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return error(400, "invalid_request_error", "There was an error parsing the body of your request");
    if (!body.contains("max_tokens")) return error(400, "invalid_request_error", "max_tokens: Field required");
    const std::string model = body.value("model", "");
    // The older families are refused by prefix: "claude-3-5-haiku" gets a 404, while
    // "claude-sonnet-4-5" goes on.
    if (model.starts_with("claude-3") || model.starts_with("claude-2") || model.starts_with("claude-instant"))
      return error(404, "not_found_error", "model: " + model);
    // Either parameter alone is accepted; the pair is refused whatever the values are.
    if (body.contains("temperature") && body.contains("top_p"))
      return error(400, "invalid_request_error", "`temperature` and `top_p` cannot both be specified for this model.");
    return answer(request);
  };
}

// Takes the model from the path, not the body, and refuses older families. The key may come in the
// header or the query, and its value is not compared.
Handler geminiGenerateContent(Reply answer) {
  return [answer](const RecordedRequest& request) -> Reply {
    auto error = [](int status, const char* state, std::string message) {
      return Reply::json(status, Json{{"error", {{"code", status}, {"message", std::move(message)}, {"status", state}}}}.dump());
    };
    if (!request.header("x-goog-api-key") && !request.queryItem("key"))
      return error(403, "PERMISSION_DENIED",
                   "Method doesn't allow unregistered callers (callers without established identity). Please use API "
                   "Key or other form of API consumer identity to call this API.");
    const std::string prefix = "/v1beta/models/";
    // The min keeps substr from throwing on a path shorter than the prefix. The prefix is cut by
    // length and not compared.
    std::string model = request.path.substr(std::min(prefix.size(), request.path.size()));
    // "gemini-2.0-flash:generateContent" becomes "gemini-2.0-flash". Without a colon, find gives
    // npos and the whole rest stays.
    model = model.substr(0, model.find(':'));
    if (model.starts_with("gemini-1") || model.starts_with("gemini-2"))
      return error(404, "NOT_FOUND",
                   "models/" + model + " is not found for API version v1beta, or is not supported for generateContent.");
    return answer;
  };
}

Reply deepgramNoSuchModelLanguage() {
  return Reply::json(400, Json{{"err_code", "Bad Request"},
                               {"err_msg", "No such model/language/tier combination found."},
                               {"request_id", "00000000-0000-0000-0000-000000000000"}}
                              .dump());
}

}  // namespace orvale::testing::providers

namespace orvale::testing::providers {

// One isFinal sets both is_final and speech_final, so a result that is final without ending the
// speech cannot be made with this. The extra braces round the alternative matter: they make
// alternatives a list of one object.
std::string deepgramResults(const std::string& transcript, bool isFinal) {
  return Json{{"type", "Results"},
              {"channel_index", {0, 1}},
              {"duration", 1.0},
              {"start", 0.0},
              {"is_final", isFinal},
              {"speech_final", isFinal},
              {"channel", {{"alternatives", {{{"transcript", transcript}, {"confidence", 0.9}, {"words", Json::array()}}}}}}}
      .dump();
}

// Language codes must match exactly, so "en-US" is not served though "en" is. Models match by
// prefix; Arabic is served by nova-3 and not by nova-2, and other families serve nothing.
bool deepgramServes(const std::string& model, const std::string& language) {
  static const std::vector<std::string> nova2{"en", "es", "fr", "de", "it", "pt", "zh", "ja", "ko", "ru", "pl", "nl"};
  // A copy, so that adding "ar" for nova-3 does not change the static list for later calls.
  std::vector<std::string> codes = nova2;
  if (model.starts_with("nova-3")) codes.push_back("ar");
  else if (!model.starts_with("nova-2")) return false;
  return std::ranges::find(codes, language) != codes.end();
}

Handler deepgramListen(Reply answer) {
  return [answer](const RecordedRequest& request) -> Reply {
    auto language = request.queryItem("language");
    // Without a language the request passes whatever the model is. With a language but no model,
    // nova-3 is assumed.
    if (language && !deepgramServes(request.queryItem("model").value_or("nova-3"), *language))
      return deepgramNoSuchModelLanguage();
    return answer;
  };
}

// ---- Key checks and model listings ----

namespace {

// Gives the credential after the scheme and one space: "Token abc" with the scheme "Token" gives
// "abc". A missing header or another scheme gives nothing, and the scheme's case has to match.
std::optional<std::string> bearerOf(const RecordedRequest& r, const std::string& scheme) {
  auto value = r.header("Authorization");
  if (!value || value->rfind(scheme + " ", 0) != 0) return std::nullopt;
  return value->substr(scheme.size() + 1);
}

// The service's own masking of a refused key in its message: first three and last four.
std::string openAIMasked(const std::string& key) {
  // Showing three and four characters of a key this short would hide at most one, so it is masked
  // whole. A longer one such as "sk-12345678" shows as "sk-*****5678".
  if (key.size() <= 8) return "***";
  return key.substr(0, 3) + "*****" + key.substr(key.size() - 4);
}

}  // namespace

// Lists the given ids in their order, in one page, for a request with the right bearer key. A
// wrong key and a missing one both get a 401, and differ in the message and in the code, which is
// null when no key came.
Handler openAIModels(std::string key, std::vector<std::string> ids) {
  return [key, ids](const RecordedRequest& r) {
    auto given = bearerOf(r, "Bearer");
    if (!given || *given != key) {
      std::string message =
          given ? "Incorrect API key provided: " + openAIMasked(*given) +
                      ". You can find your API key at https://platform.openai.com/account/api-keys."
                : "You didn't provide an API key.";
      return Reply::json(401, Json{{"error",
                                    {{"message", message},
                                     {"type", "invalid_request_error"},
                                     {"param", nullptr},
                                     {"code", given ? Json("invalid_api_key") : Json(nullptr)}}}}
                                  .dump());
    }
    Json data = Json::array();
    for (auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"created", 1686935002}, {"owned_by", "openai"}});
    return Reply::json(200, Json{{"object", "list"}, {"data", data}}.dump());
  };
}

// Serves the names in pages, with the offset of the next page carried in the token. With 120 names
// and no pageSize, the replies hold 50, 50 and 20; the first two give "page-50" and "page-100",
// and the last gives no token.
Handler geminiModels(std::string key, std::vector<std::string> names) {
  return [key, names](const RecordedRequest& r) {
    auto given = r.header("x-goog-api-key");
    // The query is read only when the header is absent, so a wrong header is not made good by a
    // right key in the query.
    if (!given) given = r.queryItem("key");
    if (!given || *given != key) {
      // Reuses the shared refusal and changes only the service it names, so the two services'
      // bodies cannot drift apart.
      Reply refused = googleInvalidKey();
      auto body = Json::parse(refused.body);
      body["error"]["details"][0]["metadata"]["service"] = "generativelanguage.googleapis.com";
      refused.body = body.dump();
      return refused;
    }
    std::size_t pageSize = 50;
    if (auto text = r.queryItem("pageSize")) {
      try {
        // "0" becomes 1 and "5000" becomes 1000. Text that is not a number makes stoul throw, and
        // the default of 50 stands.
        pageSize = std::clamp<std::size_t>(std::stoul(*text), 1, 1000);
      } catch (...) {
        pageSize = 50;
      }
    }
    std::size_t start = 0;
    if (auto token = r.queryItem("pageToken"); token && !token->empty()) {
      // The service's tokens are opaque; this one is "page-" and the offset.
      bool known = token->rfind("page-", 0) == 0;
      if (known) {
        try {
          // "page-50" gives 50. A token with no number after the dash throws and is treated as
          // unknown.
          start = std::stoul(token->substr(5));
        } catch (...) {
          known = false;
        }
      }
      // An offset equal to the number of names is allowed and gives an empty page; one beyond it
      // is refused, which also keeps start from passing end below.
      if (!known || start > names.size())
        return Reply::json(400, Json{{"error",
                                      {{"code", 400},
                                       {"message", "Invalid page token."},
                                       {"status", "INVALID_ARGUMENT"}}}}
                                    .dump());
    }
    Json models = Json::array();
    std::size_t end = std::min(names.size(), start + pageSize);
    // The display name is what follows the first slash. A name without a slash is kept whole,
    // because npos + 1 wraps to 0.
    for (std::size_t i = start; i < end; ++i)
      models.push_back({{"name", names[i]},
                        {"version", "001"},
                        {"displayName", names[i].substr(names[i].find('/') + 1)},
                        {"inputTokenLimit", 1048576},
                        {"outputTokenLimit", 8192},
                        {"supportedGenerationMethods", Json::array({"generateContent", "countTokens"})}});
    Json body{{"models", models}};
    // The token is left out on the last page, and that absence is what tells a client to stop.
    if (end < names.size()) body["nextPageToken"] = "page-" + std::to_string(end);
    return Reply::json(200, body.dump());
  };
}

// Lists model ids in pages that continue after a named id, where geminiModels uses a token. A
// missing key and a missing version header are reported before the key's value is compared, so a
// wrong key without a version gets the version error.
Handler anthropicModels(std::string key, std::vector<std::string> ids) {
  return [key, ids](const RecordedRequest& r) {
    auto error = [](int status, const char* type, std::string message) {
      return Reply::json(status, Json{{"type", "error"}, {"error", {{"type", type}, {"message", std::move(message)}}}}.dump());
    };
    auto given = r.header("x-api-key");
    if (!given) return error(401, "authentication_error", "x-api-key header is required");
    if (!r.header("anthropic-version")) return error(400, "invalid_request_error", "anthropic-version: header is required");
    if (*given != key) return error(401, "authentication_error", "invalid x-api-key");
    // Pages of `limit` (1 to 1000, 20 by default), after the model `after_id` names.
    long limit = 20;
    if (auto given = r.queryItem("limit")) {
      char* end = nullptr;
      limit = std::strtol(given->c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so "20x" is caught by the test of end.
      // An empty text leaves end at the terminator and needs its own test.
      if (given->empty() || *end != '\0' || limit < 1 || limit > 1000)
        return error(400, "invalid_request_error", "limit: Input should be less than or equal to 1000");
    }
    std::size_t start = 0;
    if (auto after = r.queryItem("after_id")) {
      auto at = std::find(ids.begin(), ids.end(), *after);
      if (at == ids.end()) return error(400, "invalid_request_error", "after_id: Invalid model id");
      // The named model belongs to the page before, so this one starts just after it. After the
      // last model the page is empty.
      start = static_cast<std::size_t>(at - ids.begin()) + 1;
    }
    Json data = Json::array();
    // With 45 ids and the default limit, the pages hold 20, 20 and 5, and has_more is false only
    // on the third.
    const std::size_t end = std::min(ids.size(), start + static_cast<std::size_t>(limit));
    for (std::size_t i = start; i < end; ++i)
      data.push_back({{"type", "model"}, {"id", ids[i]}, {"display_name", ids[i]}, {"created_at", "2025-05-22T00:00:00Z"}});
    // first_id and last_id are null on an empty page, where there is no element to index. A client
    // passes last_id back as after_id to go on.
    return Reply::json(200, Json{{"data", data},
                                 {"has_more", end < ids.size()},
                                 {"first_id", start < end ? Json(ids[start]) : Json(nullptr)},
                                 {"last_id", start < end ? Json(ids[end - 1]) : Json(nullptr)}}
                                .dump());
  };
}

Handler deepLUsage(std::string key) {
  return [key](const RecordedRequest& r) {
    auto given = bearerOf(r, "DeepL-Auth-Key");
    // A key in the query is refused even when the header is right, so a client that puts it in the
    // URL fails its test.
    if (r.queryItem("auth_key") || !given || *given != key)
      return Reply::json(403, Json{{"message", "Forbidden"}}.dump());
    return Reply::json(200, Json{{"character_count", 180118}, {"character_limit", 500000}}.dump());
  };
}

// Detects English for every text, after checking the key and region, the API version and the body
// in that order.
Handler azureDetect(std::string key, std::string region) {
  return [key, region](const RecordedRequest& r) {
    auto error = [](int status, int code, const char* message) {
      return Reply::json(status, Json{{"error", {{"code", code}, {"message", message}}}}.dump());
    };
    auto given = r.header("Ocp-Apim-Subscription-Key");
    auto givenRegion = r.header("Ocp-Apim-Subscription-Region");
    // With no region configured, the header may be absent or say "global". With one configured it
    // must be present and equal, since an empty optional never equals a string.
    bool regionOK = region.empty() ? (!givenRegion || *givenRegion == "global") : givenRegion == region;
    if (!given || *given != key || !regionOK)
      return error(401, 401000, "The request is not authorized because credentials are missing or invalid.");
    if (r.queryItem("api-version") != std::string("3.0"))
      return error(400, 400021, "The API version parameter is missing or invalid.");
    auto body = Json::parse(r.body, nullptr, false);
    // all_of is true for an empty array, so emptiness is tested by itself.
    if (!body.is_array() || body.empty() ||
        !std::all_of(body.begin(), body.end(), [](const Json& e) { return e.is_object() && e.contains("Text") && e["Text"].is_string(); }))
      return error(400, 400074, "The body of the request is not valid JSON.");
    // One result per text, in the order sent, because a client matches them by position.
    Json out = Json::array();
    for (std::size_t i = 0; i < body.size(); ++i)
      out.push_back({{"language", "en"}, {"score", 1.0}, {"isTranslationSupported", true}, {"isTransliterationSupported", false}});
    return Reply::json(200, out.dump());
  };
}

Handler elevenLabsUser(std::string key) {
  // The header holds the bare key. A missing header compares unequal and gets the same 401 as a
  // wrong key.
  return [key](const RecordedRequest& r) {
    if (r.header("xi-api-key") != key)
      return Reply::json(401, Json{{"detail", {{"status", "invalid_api_key"}, {"message", "Invalid API key"}}}}.dump());
    return Reply::json(200, Json{{"user_id", "u-1"},
                                 {"subscription", {{"tier", "free"}, {"character_count", 0}, {"character_limit", 10000}}},
                                 {"is_new_user", false}}
                                .dump());
  };
}

Handler deepgramProjects(std::string key) {
  return [key](const RecordedRequest& r) {
    // The scheme here is "Token", so the right key sent as a Bearer credential is refused.
    auto given = bearerOf(r, "Token");
    if (!given || *given != key)
      return Reply::json(401, Json{{"err_code", "INVALID_AUTH"},
                                   {"err_msg", "Invalid credentials."},
                                   {"request_id", "b1e0b8a0-0000-4000-8000-000000000000"}}
                                  .dump());
    return Reply::json(200, Json{{"projects", Json::array({{{"project_id", "p-1"}, {"name", "Default"}}})}}.dump());
  };
}

// Answers a key check with an empty list of transcripts. The authorization header must be the key
// alone, with no scheme before it, and current_url echoes the target that was asked for.
Handler assemblyAITranscripts(std::string key) {
  return [key](const RecordedRequest& r) {
    if (r.header("authorization") != key)
      return Reply::json(401, Json{{"error", "Authentication error, API token missing/invalid"}}.dump());
    return Reply::json(200, Json{{"page_details",
                                  {{"limit", 1}, {"result_count", 0}, {"current_url", r.target}, {"prev_url", nullptr}, {"next_url", nullptr}}},
                                 {"transcripts", Json::array()}}
                                .dump());
  };
}

// ---- Self-hosted servers ----

Handler ollamaTags(std::vector<std::string> names) {
  // No key is looked at, and the request is ignored. Apart from the name, the models share the
  // same made-up details.
  return [names](const RecordedRequest&) {
    Json models = Json::array();
    for (auto& name : names)
      models.push_back({{"name", name},
                        {"model", name},
                        {"modified_at", "2025-05-04T17:37:44.706015396-07:00"},
                        {"size", 2019393189},
                        {"digest", "a80c4f17acd55265feec403c7aef86be0c25983ab279d83f3bcd3abbcb5b8b72"},
                        {"details",
                         {{"parent_model", ""},
                          {"format", "gguf"},
                          {"family", "llama"},
                          {"families", Json::array({"llama"})},
                          {"parameter_size", "3.2B"},
                          {"quantization_level", "Q4_K_M"}}}});
    return Reply::json(200, Json{{"models", models}}.dump());
  };
}

// Answers with one JSON object per line, not with server-sent events. A body that is not an object
// gets the default model and a stream.
Handler ollamaChatStream(std::vector<std::string> pieces, std::int64_t promptEvalCount, std::int64_t evalCount) {
  return [=](const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    const std::string model = body.is_object() ? body.value("model", "llama3.2") : "llama3.2";
    const bool streams = !body.is_object() || body.value("stream", true);  // Ollama streams unless told not to
    std::string joined;
    for (const auto& p : pieces) joined += p;
    // This object serves both forms. Without streaming it is the whole reply and holds the joined
    // text; in a stream it is the last line, with empty content because the pieces have already
    // gone out.
    Json last{{"model", model}, {"created_at", "2025-05-04T17:37:44.706015396Z"},
              {"message", {{"role", "assistant"}, {"content", streams ? "" : joined}}},
              {"done_reason", "stop"}, {"done", true}, {"total_duration", 4883583458LL}, {"load_duration", 1334875},
              {"prompt_eval_count", promptEvalCount}, {"prompt_eval_duration", 342546000},
              {"eval_count", evalCount}, {"eval_duration", 4535599000LL}};
    if (!streams) return Reply::json(200, last.dump());
    std::vector<BodyStep> steps;
    // The newline ends each object, and a client has to split on it.
    for (const auto& p : pieces)
      steps.push_back(BodyStep::chunk(Json{{"model", model}, {"created_at", "2025-05-04T17:37:44.706015396Z"},
                                           {"message", {{"role", "assistant"}, {"content", p}}}, {"done", false}}
                                          .dump() + "\n"));
    // Only this line has done set to true and carries the token counts.
    steps.push_back(BodyStep::chunk(last.dump() + "\n"));
    return Reply::chunks(200, std::move(steps), "application/x-ndjson");
  };
}

Handler lmStudioModels(std::vector<std::string> ids) {
  // Like ollamaTags, this answers every request without looking for a key.
  return [ids](const RecordedRequest&) {
    Json data = Json::array();
    for (auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "organization_owner"}});
    return Reply::json(200, Json{{"data", data}, {"object", "list"}}.dump());
  };
}

}  // namespace orvale::testing::providers

namespace orvale::testing::providers {

const std::vector<std::string>& openAIEmbeddingModels() {
  static const std::vector<std::string> models = {"text-embedding-3-small", "text-embedding-3-large", "text-embedding-ada-002"};
  return models;
}

// Builds an embeddings reply whose vectors can come back in another order than the inputs. An
// order of {1, 0} puts input 1 first with index 1, so a client that goes by position and not by
// index gets the wrong vector. An empty order means the inputs' own.
std::string openAIEmbeddingsBody(const std::vector<std::string>& inputs, int dimensions, std::vector<std::size_t> order, int tokens) {
  if (order.empty())
    for (std::size_t i = 0; i < inputs.size(); ++i) order.push_back(i);
  Json data = Json::array();
  for (std::size_t i : order) {
    // For input 1 and three dimensions this gives 1, 0.001 and 0.002, so a test can read from the
    // first element which input a vector belongs to.
    Json vector = Json::array();
    // A vector that names its input: the first element is the input's position.
    for (int d = 0; d < dimensions; ++d) vector.push_back(d == 0 ? static_cast<double>(i) : 0.001 * d);
    data.push_back({{"object", "embedding"}, {"index", i}, {"embedding", vector}});
  }
  // A rough count: a quarter of the bytes, rounded down, plus one, so "hello" counts 2. It is used
  // only when tokens is negative, and a caller's zero is kept.
  int counted = 0;
  for (const auto& s : inputs) counted += static_cast<int>(s.size() / 4) + 1;
  if (tokens < 0) tokens = counted;
  return Json{{"object", "list"}, {"data", data}, {"model", "text-embedding-3-small"},
              {"usage", {{"prompt_tokens", tokens}, {"total_tokens", tokens}}}}
      .dump();
}

// Checks the key, the input, the model and the encoding in that order, then passes the callback
// the request and the inputs as a list, so it need not parse the body again.
Handler openAIEmbeddings(std::string key, std::function<Reply(const RecordedRequest&, const std::vector<std::string>&)> answer) {
  return [key = std::move(key), answer = std::move(answer)](const RecordedRequest& request) -> Reply {
    auto error = [](int status, std::string message, const char* type, Json param, Json code) {
      return Reply::json(status, Json{{"error", {{"message", std::move(message)}, {"type", type}, {"param", param}, {"code", code}}}}.dump());
    };
    const auto auth = request.header("Authorization").value_or("");
    if (auth != "Bearer " + key) {
      // Without the Bearer scheme the whole header is taken as the key, and is masked in the
      // message once it is longer than 8 characters.
      const std::string given = auth.starts_with("Bearer ") ? auth.substr(7) : auth;
      const std::string shown = given.size() > 8 ? given.substr(0, 3) + "*****" + given.substr(given.size() - 4) : given;
      return error(401,
                   "Incorrect API key provided: " + shown + ". You can find your API key at https://platform.openai.com/account/api-keys.",
                   "invalid_request_error", nullptr, "invalid_api_key");
    }
    Json body = Json::parse(request.body, nullptr, false);
    const std::string invalidInput = "'$.input' is invalid. Please check the API reference: https://platform.openai.com/docs/api-reference.";
    if (!body.is_object() || !body.contains("input")) return error(400, invalidInput, "invalid_request_error", nullptr, nullptr);
    std::vector<std::string> inputs;
    const Json& input = body["input"];
    // A single string becomes a list of one, so the checks below and the callback handle one form.
    if (input.is_string()) {
      inputs.push_back(input.get<std::string>());
    } else if (input.is_array()) {
      for (const auto& item : input) {
        // One element that is not a string refuses the whole request, so arrays of token numbers
        // are not accepted.
        if (!item.is_string()) return error(400, invalidInput, "invalid_request_error", nullptr, nullptr);
        inputs.push_back(item.get<std::string>());
      }
    } else {
      return error(400, invalidInput, "invalid_request_error", nullptr, nullptr);
    }
    const bool anyEmpty = std::any_of(inputs.begin(), inputs.end(), [](const std::string& s) { return s.empty(); });
    // Up to 2048 inputs pass and 2049 do not. One empty string refuses the whole batch, so a
    // client has to drop blanks before it sends.
    if (inputs.empty() || inputs.size() > 2048 || anyEmpty) return error(400, invalidInput, "invalid_request_error", nullptr, nullptr);
    const std::string model = body.value("model", "");
    const auto& models = openAIEmbeddingModels();
    // A missing model reads as an empty name, which is not in the list, and so gets the 404 as
    // well.
    if (std::find(models.begin(), models.end(), model) == models.end())
      return error(404, "The model `" + model + "` does not exist or you do not have access to it.", "invalid_request_error", nullptr,
                   "model_not_found");
    // The format is only checked. Sending the vectors in the form asked for is up to the callback.
    if (body.contains("encoding_format") && body["encoding_format"] != "float" && body["encoding_format"] != "base64")
      return error(400, "Invalid value for 'encoding_format': expected 'float' or 'base64'.", "invalid_request_error", "encoding_format",
                   nullptr);
    return answer(request, inputs);
  };
}

}  // namespace orvale::testing::providers
