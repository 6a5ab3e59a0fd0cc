/*
 * Maps a live transcription session onto AssemblyAI's streaming messages. makeRequest() puts the
 * options into the URL and the key into a header, and handleText() turns each JSON message into
 * ready, partial, final or failure calls on the base class. Two pieces of state link the messages
 * of a session: the last partial sent, which suppresses repeats, and the unformatted end of a
 * turn, held until its formatted text, a later turn or the termination settles it.
 */
#include "core/services/speech/AssemblyAIStreamingService.h"
#include "core/networking/URLEncoding.h"

#include <nlohmann/json.hpp>

namespace orvale {

using Json = nlohmann::json;

AssemblyAIStreamingService::AssemblyAIStreamingService(std::string apiKey, std::string baseURL,
                                                       asio::any_io_executor executor, platform::Clock& clock)
    : WebSocketStreamingServiceOf(std::move(apiKey), std::move(baseURL), std::move(executor), clock) {}

std::optional<std::string_view> AssemblyAIStreamingService::speechModel(std::optional<Language> language) {
  if (!language || *language == Language::english) return englishModel;
  switch (*language) {
    case Language::spanish:
    case Language::french:
    case Language::german:
    case Language::italian:
    case Language::portuguese:
      return multilingualModel;
    default:
      return std::nullopt;
  }
}

void AssemblyAIStreamingService::validate(const SessionOptions& options) const {
  // No language selects the English model, so the optional is dereferenced only when a language is
  // set.
  if (!speechModel(options.language))
    throw TranscriptionError::languageNotSupported(std::string(platform::rawValue(*options.language)));
}

WebSocketStreamingService::Request AssemblyAIStreamingService::makeRequest(const SessionOptions& options) const {
  std::vector<std::pair<std::string, std::string>> query = {
      {"sample_rate", std::to_string(options.sampleRate)},
      {"encoding", "pcm_s16le"},
      {"format_turns", "true"},
      {"speech_model", std::string(speechModel(options.language).value_or(englishModel))},
  };
  auto terms = promptTerms(options.transcriptionPrompt);
  // All terms travel as one JSON array in a single item, such as ["Orvale","Tethra"]; without
  // terms the item is left out.
  if (!terms.empty()) query.emplace_back("keyterms_prompt", Json(terms).dump());
  return {baseURL() + queryString(query), {{"Authorization", apiKey()}}};
}

void AssemblyAIStreamingService::handleText(const std::string& text) {
  auto message = Json::parse(text);
  if (message.contains("error")) {
    const auto& error = message["error"];
    failSession(TranscriptionError::transcriptionFailed(error.is_string() ? error.get<std::string>()
                                                                          : "The service reported an error"));
    return;
  }
  std::string type = message.value("type", "");
  if (type == "Begin") {
    markReady();
  } else if (type == "Termination") {
    publishUnformattedTurn();
  } else if (type == "Turn") {
    int turn = message.value("turn_order", -1);
    // A message for another turn means the held one will get no formatted text, so it is published
    // first to keep the finals in spoken order.
    if (unformattedTurn_ && unformattedTurn_->first != turn) publishUnformattedTurn();
    bool endOfTurn = message.value("end_of_turn", false);
    if (endOfTurn) {
      // Cleared so that a next turn opening with the same words still produces its partial.
      lastPartial_.clear();
      // The unformatted end of a turn is followed by its formatted text, which is the final
      // one; it is kept in case the formatted text never comes.
      if (!message.value("turn_is_formatted", false)) {
        unformattedTurn_ = {turn, message.value("transcript", "")};
        return;
      }
      // The formatted text replaces the held one; keeping both would publish the turn twice.
      unformattedTurn_.reset();
      publishFinal(message.value("transcript", ""));
      return;
    }
    // The words include the ones not yet final, so the partial follows the speaker closely.
    std::string partial;
    // With the transcript "hi" and the words "hi" and "my", the partial becomes "hi my". The
    // transcript serves only when the words yield nothing.
    if (message.contains("words") && message["words"].is_array()) {
      for (const auto& word : message["words"]) {
        std::string w = word.value("text", "");
        if (w.empty()) continue;
        if (!partial.empty()) partial += ' ';
        partial += w;
      }
    }
    if (partial.empty()) partial = message.value("transcript", "");
    if (partial.empty() || partial == lastPartial_) return;
    lastPartial_ = partial;
    publishPartial(partial);
  }
}

void AssemblyAIStreamingService::publishUnformattedTurn() {
  if (!unformattedTurn_) return;
  // The text is taken out and the slot emptied before publishing, so a turn cannot be published
  // from here a second time.
  auto text = std::move(unformattedTurn_->second);
  unformattedTurn_.reset();
  publishFinal(text);
}

void AssemblyAIStreamingService::encodeAudio(const platform::Bytes& pcm) {
  if (!pcm.empty()) sendBinary(pcm);
}

void AssemblyAIStreamingService::sendFinish() { sendText(Json{{"type", "Terminate"}}.dump()); }

}  // namespace orvale
