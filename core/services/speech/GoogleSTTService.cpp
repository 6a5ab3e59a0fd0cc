/*
 * Transcribes a recording through the project's recognizer, cutting long audio into pieces and
 * joining their texts in order. transcribe checks the project id and the file, asks AudioUtils for
 * the pieces and awaits recognize for one piece at a time; recognize sends a single request and
 * returns "" when there is no speech. Only transcribe turns an empty overall result into
 * emptyResponse, so a silent piece does not fail a longer recording. The key check uses the same
 * project id rule, since both put the id into the URL path.
 */
#include "core/services/speech/GoogleSTTService.h"

#include "core/services/speech/AudioUtils.h"
#include "core/services/speech/SpeechServiceSupport.h"
#include "platform/audio/AudioCodec.h"
#include "platform/Bytes.h"
#include "platform/json/JSONCoding.h"

#include <cctype>

namespace orvale {

using platform::json::Json;
using Kind = TranscriptionError::Kind;

namespace {

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed. Input of spaces alone gives "".
std::string trimmedPiece(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Tests only that a project id is present. One such as "a/b" still builds a service, which then
// refuses it when a call needs the URL.
std::unique_ptr<GoogleSTTService> GoogleSTTService::make(const AIProviderConfig& config, HTTPClient& httpClient,
                                                         std::string baseURL) {
  if (config.provider != AIProvider::google || config.apiKey.empty()) return nullptr;
  if (!config.googleProjectId || config.googleProjectId->empty()) return nullptr;
  std::string model = speechservice::transcriptionModel(config);
  return std::make_unique<GoogleSTTService>(config.apiKey, *config.googleProjectId, std::move(model), httpClient,
                                            std::move(baseURL));
}

// Checks nothing, and keeps httpClient by reference, so the client has to outlive the service.
GoogleSTTService::GoogleSTTService(std::string apiKey, std::string projectId, std::string model,
                                   HTTPClient& httpClient, std::string baseURL)
    : apiKey_(std::move(apiKey)),
      projectId_(std::move(projectId)),
      model_(std::move(model)),
      http_(httpClient),
      baseURL_(std::move(baseURL)),
      timeout_(speechservice::kTranscriptionTimeout) {}

// The first character is held to a stricter rule than the rest, so "-p" fails while
// "my-project-42" passes. Dots are allowed singly, as in "example.com:team-speech"; "a..b" gets
// through the loop and is stopped by the last line.
bool GoogleSTTService::isPlainProjectId(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  if (!std::islower(static_cast<unsigned char>(id.front())) && !std::isdigit(static_cast<unsigned char>(id.front())))
    return false;
  for (unsigned char c : id)
    if (!std::islower(c) && !std::isdigit(c) && c != '-' && c != '.' && c != ':') return false;
  return id.find("..") == std::string_view::npos;
}

std::optional<std::string> GoogleSTTService::recognizeEndpoint() const {
  if (!isPlainProjectId(projectId_)) return std::nullopt;
  return projectsEndpoint() + "/" + projectId_ + "/locations/global/recognizers/_:recognize";
}

// model() goes on reporting "default"; only the request body carries the replaced name.
std::string GoogleSTTService::recognizerModel() const { return model_ == "default" ? std::string(kDefaultRecognizerModel) : model_; }

asio::awaitable<std::string> GoogleSTTService::transcribe(std::filesystem::path audioURL,
                                                          std::optional<Language> language,
                                                          std::optional<std::string>) {
  auto url = recognizeEndpoint();
  if (!url) throw TranscriptionError::transcriptionFailed("The Google Cloud project ID is not valid");
  // Comes before the split, so an unusable file is reported here and does not reach the decoder.
  speechservice::checkAudioFile(audioURL);
  const std::string languageCode(language ? googleSTTCode(*language) : kFallbackLanguageCode);

  // Synchronous recognition takes about a minute of audio: a longer recording goes in pieces,
  // recognised in order. The pieces are deleted however the call ends.
  std::vector<std::filesystem::path> pieces;
  // Only a codec error falls back to sending the file whole; any other exception leaves
  // transcribe.
  try {
    pieces = co_await AudioUtils::splitWhenOver(audioURL, kMaxPieceSeconds, kMaxPieceBytes);
  } catch (const platform::AudioCodecError&) {
    // Audio the decoder cannot read goes as it is: the service judges it.
    pieces = {audioURL};
  }
  // The destructor runs on return and on a throw from recognize alike. The caller's own recording
  // can be among the pieces, so the loop below leaves it off the list to be deleted.
  struct PieceFiles {
    std::vector<std::filesystem::path> files;
    ~PieceFiles() { AudioUtils::cleanupChunks(files); }
  } cleanup;
  for (const auto& piece : pieces)
    if (piece != audioURL) cleanup.files.push_back(piece);

  // Pieces without speech add neither text nor a space: "a", "" and "b" give "a b".
  std::string joined;
  for (const auto& piece : pieces) {
    std::string text = co_await recognize(*url, piece, languageCode);
    if (text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  if (joined.empty()) throw TranscriptionError(Kind::emptyResponse);
  co_return joined;
}

// The parameters are taken by value so that they live in the coroutine's own frame across the
// suspension.
asio::awaitable<std::string> GoogleSTTService::recognize(std::string url, std::filesystem::path audio,
                                                        std::string languageCode) {
  auto bytes = speechservice::readAudioFile(audio);
  // Base64 turns 3 bytes into 4 characters, so a piece of 7,000,000 bytes becomes 9,333,336
  // characters of "content".
  Json body{{"config",
             Json{{"autoDecodingConfig", Json::object()},
                  {"languageCodes", Json::array({languageCode})},
                  {"model", recognizerModel()},
                  {"features", Json{{"enableAutomaticPunctuation", true}}}}},
            {"content", platform::base64Encode(bytes)}};
  const HTTPHeaders headers{{"X-Goog-Api-Key", apiKey_}, {"Content-Type", "application/json"}};
  auto request = speechservice::makeRequest("POST", std::move(url), headers,
                                            platform::bytesFromString(platform::json::dumpJSON(body)), timeout_);
  std::string name = "Google Speech-to-Text";  // not a temporary of the awaited call (GCC 12)
  auto reply = co_await speechservice::sendForJSON(http_, std::move(request), std::move(name));

  // No "results" at all is how the service answers audio without speech.
  std::string joined;
  // A wrong type for "results", for one of its entries or for a transcript makes the whole reply
  // unparsable. An entry with no usable alternative is merely skipped, and only the first
  // alternative counts.
  if (auto results = reply.find("results"); results != reply.end()) {
    if (!results->is_array()) throw speechservice::unparsable("Google Speech-to-Text");
    for (const auto& result : *results) {
      if (!result.is_object()) throw speechservice::unparsable("Google Speech-to-Text");
      auto alternatives = result.find("alternatives");
      if (alternatives == result.end() || !alternatives->is_array() || alternatives->empty()) continue;
      const Json& best = (*alternatives)[0];
      auto transcript = best.is_object() ? best.find("transcript") : best.end();
      if (!best.is_object() || transcript == best.end()) continue;
      if (!transcript->is_string()) throw speechservice::unparsable("Google Speech-to-Text");
      // Trimmed before joining, so "Hello there." and " How are you?" end up with one space
      // between them, not two.
      std::string piece = trimmedPiece(transcript->get<std::string>());
      if (piece.empty()) continue;
      if (!joined.empty()) joined += ' ';
      joined += piece;
    }
  }
  co_return joined;
}

// An empty key skips the id check and builds no request; checkKey then gets the empty key with
// nullopt.
asio::awaitable<void> GoogleSTTService::checkAPIKey(std::string key) {
  // The project id goes into the path: one that is not plain letters is never sent.
  if (!key.empty() && !isPlainProjectId(projectId_))
    throw TranscriptionError::transcriptionFailed("The Google Cloud project ID is not valid");
  std::optional<URLRequest> request;
  if (!key.empty())
    request = speechservice::keyCheckRequest(
        projectsEndpoint() + "/" + projectId_ + "/locations/global/recognizers?pageSize=1", {{"X-Goog-Api-Key", key}});
  co_await speechservice::checkKey(http_, key, std::move(request));
}

// checkAPIKey is a coroutine, so its exception for a bad project id is raised inside accepts, when
// it is awaited there.
asio::awaitable<bool> GoogleSTTService::validateAPIKey(std::string key) {
  co_return co_await speechservice::accepts(checkAPIKey(std::move(key)));
}

}  // namespace orvale
