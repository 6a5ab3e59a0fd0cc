/*
 * Turns one realtime WebSocket session into partial and final texts. Once the socket is open,
 * sessionOpened sends the settings, and the session is marked ready when handleText sees the
 * service confirm them. Audio leaves through encodeAudio, and handleText sorts the events that
 * come back: deltas are published at once, while finished turns pass through committedItems_ and
 * completedItems_, which flushCompletedTurns empties in commit order.
 */
#include "core/services/speech/OpenAIStreamingService.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvale {

using Json = nlohmann::json;

OpenAIStreamingService::OpenAIStreamingService(std::string apiKey, std::string model, std::string baseURL,
                                               asio::any_io_executor executor, platform::Clock& clock)
    : WebSocketStreamingServiceOf(std::move(apiKey), std::move(baseURL), std::move(executor), clock),
      model_(std::move(model)) {}

void OpenAIStreamingService::validate(const SessionOptions& options) const {
  // Audio at another rate would be heard at the wrong speed and transcribed as noise.
  if (options.sampleRate != requiredSampleRate)
    throw TranscriptionError::transcriptionFailed("OpenAI live transcription takes " +
                                                  std::to_string(requiredSampleRate) + " Hz audio, not " +
                                                  std::to_string(options.sampleRate) + " Hz");
}

// The key travels in a header and stays out of the URL. The query is appended as it is, so the
// base URL must not already have one.
WebSocketStreamingService::Request OpenAIStreamingService::makeRequest(const SessionOptions&) const {
  // No beta header: the service closes sessions that ask for the retired beta interface.
  return {baseURL() + "?intent=transcription", {{"Authorization", "Bearer " + apiKey()}}};
}

void OpenAIStreamingService::sessionOpened(const SessionOptions& options) {
  // The doubled braces make this a JSON object; a single pair, {"model", model_}, would become a
  // two-element array.
  Json transcription = {{"model", model_}};
  if (options.language) transcription["language"] = std::string(whisperCode(*options.language));
  if (options.transcriptionPrompt && !options.transcriptionPrompt->empty())
    transcription["prompt"] = *options.transcriptionPrompt;
  Json input = {
      {"format", {{"type", "audio/pcm"}, {"rate", requiredSampleRate}}},
      {"transcription", transcription},
      {"turn_detection", {{"type", "server_vad"}, {"threshold", 0.5}, {"prefix_padding_ms", 300}, {"silence_duration_ms", 500}}},
  };
  Json update = {{"type", "session.update"}, {"session", {{"type", "transcription"}, {"audio", {{"input", input}}}}}};
  sendText(update.dump());
}

// Both containers go together: an id left over in committedItems_ would stay at the front and hold
// back every later turn.
void OpenAIStreamingService::resetSessionState() {
  committedItems_.clear();
  completedItems_.clear();
}

void OpenAIStreamingService::handleText(const std::string& text) {
  auto event = Json::parse(text);
  std::string type = event.value("type", "");
  if (type == "session.updated") {
    markReady();
  } else if (type == "conversation.item.input_audio_transcription.delta") {
    std::string delta = event.value("delta", "");
    if (!delta.empty()) publishPartial(delta);
  } else if (type == "input_audio_buffer.committed") {
    std::string item = event.value("item_id", "");
    if (!item.empty()) committedItems_.push_back(item);
  } else if (type == "conversation.item.input_audio_transcription.completed") {
    std::string item = event.value("item_id", "");
    std::string transcript = event.value("transcript", "");
    // A turn whose commit was not announced has no place in the queue, and flushCompletedTurns
    // would never reach it, so its text is published straight away.
    if (std::find(committedItems_.begin(), committedItems_.end(), item) == committedItems_.end()) {
      publishFinal(transcript);
      return;
    }
    completedItems_[item] = transcript;
    flushCompletedTurns();
  } else if (type == "conversation.item.input_audio_transcription.failed") {
    std::string item = event.value("item_id", "");
    std::string message = "A part of the speech could not be transcribed";
    if (event.contains("error") && event["error"].is_object()) message = event["error"].value("message", message);
    // The empty entry marks the turn as finished without text. Without it the failed turn would
    // block the ones behind it, which the flush publishes before the failure is reported.
    completedItems_[item] = std::nullopt;
    flushCompletedTurns();
    reportFailure(TranscriptionError::transcriptionFailed(message));
  } else if (type == "error") {
    Json error = event.contains("error") && event["error"].is_object() ? event["error"] : Json::object();
    // Reads a string field, or an empty string when it is absent or of another type. The service
    // may send null for param, and value() would throw on that.
    auto field = [&](const char* key) {
      auto it = error.find(key);
      return it != error.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string code = field("code");
    // Finishing with nothing left to commit: every turn was already committed by the service.
    if (code == "input_audio_buffer_commit_empty") return;
    std::string message = field("message");
    if (message.empty()) message = "The service reported an error";
    if (code == "invalid_api_key") {
      failSession(TranscriptionError(TranscriptionError::Kind::apiKeyInvalid));
    } else if (field("param").find("language") != std::string::npos) {
      // Names the language the session asked for, as its code; the service's message stands in
      // when none was set.
      auto language = sessionLanguage();
      failSession(TranscriptionError::languageNotSupported(language ? std::string(whisperCode(*language)) : message));
    } else {
      failSession(TranscriptionError::transcriptionFailed(message));
    }
  }
}

// Publishes from the front of the queue until it meets a turn with no result yet. With item_1 and
// item_2 committed and item_2 completed first, the first call stops at item_1; once item_1
// completes, the next call publishes both in order.
void OpenAIStreamingService::flushCompletedTurns() {
  while (!committedItems_.empty()) {
    auto it = completedItems_.find(committedItems_.front());
    if (it == completedItems_.end()) return;
    if (it->second) publishFinal(*it->second);
    completedItems_.erase(it);
    committedItems_.pop_front();
  }
}

void OpenAIStreamingService::encodeAudio(const platform::Bytes& pcm) {
  if (pcm.empty()) return;
  sendText(Json{{"type", "input_audio_buffer.append"}, {"audio", platform::base64Encode(pcm)}}.dump());
}

void OpenAIStreamingService::sendFinish() { sendText(Json{{"type", "input_audio_buffer.commit"}}.dump()); }

}  // namespace orvale
