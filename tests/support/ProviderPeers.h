#pragma once
// Fake peers of the cloud speech services, built on FakePeer: each speaks the provider's
// current request shapes and answers a retired one the way the real service does today, with
// the service's own status and error body, so a client that drifts back to an old protocol
// fails its tests instead of passing against a fake written from the same assumption.

#include "tests/support/FakePeer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::testing::providers {

// ---- OpenAI realtime, transcription sessions ----

// The error event and close the service answers the retired beta interface with (the
// `OpenAI-Beta: realtime=v1` header or a `transcription_session.update`).
inline constexpr const char* kOpenAIBetaRefusalCode = "beta_api_shape_disabled";
inline constexpr int kOpenAIBetaCloseCode = 4000;
std::string openAIBetaRefusalEvent();

// A session on `wss://…/v1/realtime?intent=transcription`: sends `session.created`, checks each
// `session.update` against the transcription session shape (type "transcription", everything
// under `audio.input`, PCM format at 24 kHz) and confirms it with `session.updated`, or answers
// an unknown field with the service's `unknown_parameter` error event. Every other frame goes
// to `react`.
WebSocketScript openAIRealtimeTranscription(
    std::function<std::vector<WebSocketAction>(const WebSocketFrame&)> react = {});

// ---- AssemblyAI transcript jobs ----

// The models the transcript endpoint takes in `speech_models`.
const std::vector<std::string>& assemblyAISpeechModels();
// POST /v2/transcript: a body with the singular `speech_model` gets the service's 400, and so
// does a `speech_models` that is not a non-empty list of current models; a valid job gets
// `accepted`.
Handler assemblyAITranscriptJob(Reply accepted);

// The whole transcript service on `peer`: POST /v2/upload (the key alone in "authorization",
// an "application/octet-stream" body, answered with an "upload_url"), POST /v2/transcript (as
// assemblyAITranscriptJob, also refusing the retired `word_boost` and `boost_param`, and an
// "audio_url" that no upload gave) and GET /v2/transcript/<id>, which answers "queued", then
// `processingPolls` times "processing", then the job's end. `finish(job, audio, request)` gives
// that end as a JSON object text, its "status" "completed" unless it says "error"; `job`
// counts the jobs from 0 and `audio` is the uploaded bytes. A wrong key gets the service's 401.
struct AssemblyAIJobs {
  std::string key;
  int processingPolls = 1;
  std::function<std::string(int job, const std::string& audio, const std::string& requestBody)> finish;
  // Filled as the peer answers: the job bodies in order.
  std::shared_ptr<std::vector<std::string>> jobBodies = std::make_shared<std::vector<std::string>>();
};
inline constexpr int kAssemblyAIMaxJobs = 64;
void serveAssemblyAIJobs(FakePeer& peer, AssemblyAIJobs jobs);

// ---- Google Cloud Speech-to-Text v2 ----

// Synchronous recognition takes at most this much audio in one request.
inline constexpr double kGoogleSyncLimitSeconds = 60;
// The 400 the service answers a key it does not know with.
Reply googleInvalidKey();
// The seconds of a 16-bit PCM WAV file; nothing when the bytes are not one.
std::optional<double> wavDurationSeconds(const std::string& bytes);
// POST …/recognizers/_:recognize: refuses another key than `key` with googleInvalidKey, and
// inline audio over kGoogleSyncLimitSeconds (or over 10 MB) with the service's 400; otherwise
// answers with `transcript(index, seconds)` as the one result, `index` counting the requests.
Handler googleRecognize(std::string key, std::function<std::string(int index, double seconds)> transcript);

// ---- Google Cloud Speech-to-Text v1, synchronous recognize ----

// The models v1 serves.
const std::vector<std::string>& googleV1Models();
// POST /v1/speech:recognize: the key only in "x-goog-api-key" (a "key" query item is refused,
// failing the call; another key gets googleInvalidKey); a "config" with a served model and a
// "languageCode"; the "audio" "content" decoded, and for "LINEAR16" a 16-bit WAV whose rate is
// the "sampleRateHertz"; over 60 s the service's "Sync input too long" 400. Otherwise
// `answer(index, seconds, config)` gives the body ("{}" is what silence gets), `index` counting
// the accepted requests and `config` the request's config as JSON text.
Handler googleV1Recognize(std::string key, std::function<std::string(int index, double seconds, const std::string& config)> answer);

// ---- OpenAI chat completions ----

// POST /v1/chat/completions: `stream_options` without `"stream": true` gets the service's 400,
// a reasoning model (the o-series, GPT 5 and later) given a temperature other than 1 its 400
// `unsupported_value`; anything else `answer` (made for the request).
Handler openAIChatCompletions(Reply answer);
Handler openAIChatCompletionsAnswering(std::function<Reply(const RecordedRequest&)> answer);
// The same endpoint answering with `pieces` as the service does: a whole completion with its
// usage, or with `"stream": true` the chunks (a role chunk, one delta per piece, the finish
// chunk), then only when the request asked (`stream_options.include_usage`) the usage chunk
// with empty choices (every chunk before it naming "usage": null), then [DONE].
Handler openAIChatStream(std::vector<std::string> pieces, std::int64_t promptTokens, std::int64_t completionTokens);

// ---- Anthropic messages and Gemini generate content ----

// POST /v1/messages: without `x-api-key` the service's 401, without `anthropic-version` or
// `max_tokens` its 400, a model it no longer serves (the Claude 3 ids) its 404
// `not_found_error`; anything else `answer`.
Handler anthropicMessages(Reply answer);
Handler anthropicMessagesAnswering(std::function<Reply(const RecordedRequest&)> answer);
// The same endpoint answering with `pieces`: a whole message with its usage, or with
// `"stream": true` the typed events, `message_start` carrying the input count (and an output
// count of 1), the text deltas, then `message_delta` with the reply's cumulative output count
// and `message_stop`.
Handler anthropicMessagesStream(std::vector<std::string> pieces, std::int64_t inputTokens, std::int64_t outputTokens);
// POST /v1beta/models/{model}:generateContent: without a key its 403, a retired model (1.x,
// 2.x) its 404 NOT_FOUND; anything else `answer`.
Handler geminiGenerateContent(Reply answer);

// ---- Deepgram ----

// The 400 the service answers a model and language it has no combination for.
Reply deepgramNoSuchModelLanguage();
// Whether the service has a model for that `model` and `language` query pair (the documented
// codes of nova-3 and nova-2, for the languages this system dictates in).
bool deepgramServes(const std::string& model, const std::string& language);
// A live session's `Results` message with one alternative, interim or final.
std::string deepgramResults(const std::string& transcript, bool isFinal);
// POST /v1/listen: a `language` the model has no combination for gets
// deepgramNoSuchModelLanguage; anything else `answer`.
Handler deepgramListen(Reply answer);

// ---- Key checks and model listings ----
// Each answers only the documented authentication of its service and refuses any other key
// with the service's own status and body.

// GET /v1/models with "Authorization: Bearer <key>": the list object of `ids`; another key
// gets the 401 `invalid_api_key` error, naming the key masked as the service does.
Handler openAIModels(std::string key, std::vector<std::string> ids);
// GET /v1/models with "x-goog-api-key" (or the `key` query item, which the service still
// takes): `names` ("models/…") in pages of `pageSize` (the request's, at most 1000, else
// 50), each but the last with a `nextPageToken`; an unknown key gets googleInvalidKey with
// the service "generativelanguage.googleapis.com"; a page token it never gave gets its 400.
Handler geminiModels(std::string key, std::vector<std::string> names);
// GET /v1/models with "x-api-key" and "anthropic-version": the account's `ids` in pages of
// `limit` (1 to 1000, else its 400; 20 when none), after the id `after_id` names, each page
// saying `has_more` and its `first_id` and `last_id`; without the version header its 400,
// another key its 401 `authentication_error`.
Handler anthropicModels(std::string key, std::vector<std::string> ids = {"claude-sonnet-4-20250514"});
// GET /v2/usage with "Authorization: DeepL-Auth-Key <key>": the character counts; the key in
// the query (`auth_key`, retired) or another key gets the service's 403.
Handler deepLUsage(std::string key);
// POST /detect?api-version=3.0 with "Ocp-Apim-Subscription-Key" and, for a regional
// resource (`region` not empty), "Ocp-Apim-Subscription-Region": the detected language of each
// text; another key or a missing or wrong region gets the 401000 error, a missing version
// 400021, a body that is not a list of {"Text"} 400074.
Handler azureDetect(std::string key, std::string region);
// GET /v1/user with "xi-api-key": the user record; another key gets the 401 `invalid_api_key`.
Handler elevenLabsUser(std::string key);
// GET /v1/projects with "Authorization: Token <key>": the key's projects; another key gets the
// 401 `INVALID_AUTH`.
Handler deepgramProjects(std::string key);
// GET /v2/transcript with "authorization: <key>": an empty page of transcripts; another key
// gets the 401 with the service's message.
Handler assemblyAITranscripts(std::string key);

// ---- Self-hosted servers ----

// Ollama's GET /api/tags: every name as a model with the real server's other fields
// (model, modified_at, size, digest, details).
Handler ollamaTags(std::vector<std::string> names);
// Ollama's POST /api/chat answering with `pieces`: one JSON line per piece, then the line with
// "done": true carrying `prompt_eval_count` and `eval_count`; with "stream": false the last
// line alone, holding the whole text.
Handler ollamaChatStream(std::vector<std::string> pieces, std::int64_t promptEvalCount, std::int64_t evalCount);
// LM Studio's (and any OpenAI-compatible server's) GET /v1/models: the list object of `ids`.
Handler lmStudioModels(std::vector<std::string> ids);
// ---- OpenAI embeddings ----

// The models the embeddings endpoint serves.
const std::vector<std::string>& openAIEmbeddingModels();
// The body of a successful answer: one vector of `dimensions` numbers per input, listed in
// `order` (input positions; empty: input order), the usage counting `tokens`.
std::string openAIEmbeddingsBody(const std::vector<std::string>& inputs, int dimensions, std::vector<std::size_t> order = {},
                                 int tokens = -1);
// POST /v1/embeddings: another bearer key than `key` gets the service's 401 invalid_api_key, a
// body whose "input" is an empty string, an empty list, a list with an empty string or more
// than 2,048 items its 400, a model it does not serve its 404 model_not_found; anything else
// `answer(request, inputs)`.
Handler openAIEmbeddings(std::string key, std::function<Reply(const RecordedRequest&, const std::vector<std::string>&)> answer);

}  // namespace orvale::testing::providers
