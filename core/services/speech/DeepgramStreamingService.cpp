/*
 * Maps one live session onto Deepgram's wire format: options become a request URL, JSON messages
 * become partials, finals or a failure, and samples become binary frames. Opening a session starts
 * a detached keep-alive loop that shares a Pulse record with the service. Outgoing audio marks the
 * record, and each beat reads the mark and then clears it. The loop ends when the session number
 * moves on, the owner is gone or the session is finishing.
 */
#include "core/services/speech/DeepgramStreamingService.h"
#include "core/networking/URLEncoding.h"
#include "core/services/speech/DeepgramLanguage.h"
#include "core/services/speech/SpeechServiceSupport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

namespace orvale {

using Json = nlohmann::json;

DeepgramStreamingService::DeepgramStreamingService(std::string apiKey, std::string model, std::string baseURL,
                                                   asio::any_io_executor executor, platform::Clock& clock)
    : WebSocketStreamingServiceOf(std::move(apiKey), std::move(baseURL), executor, clock),
      model_(std::move(model)),
      executor_(std::move(executor)),
      clock_(clock),
      pulse_(std::make_shared<Pulse>()) {
  pulse_->owner = this;
}

// The detached loop may still hold the record, so clearing the owner tells it to stop at its next
// wake-up. The pointer has no lock: destroy the service where it cannot overlap a running beat.
DeepgramStreamingService::~DeepgramStreamingService() { pulse_->owner = nullptr; }

WebSocketStreamingService::Request DeepgramStreamingService::makeRequest(const SessionOptions& options) const {
  std::vector<std::pair<std::string, std::string>> query = {
      {"model", model_},
      {"encoding", "linear16"},
      {"sample_rate", std::to_string(options.sampleRate)},
      {"channels", "1"},
      {"interim_results", "true"},
      {"punctuate", "true"},
      {"smart_format", "true"},
  };
  // Without a language the parameter is left out altogether; nova-2 with Arabic throws here, as it
  // does in validate.
  if (options.language) query.emplace_back("language", deepgram::requireLanguageCode(*options.language, model_));
  // Newer models take key terms, older ones boosted keywords.
  const char* termName = model_.starts_with("nova-3") ? "keyterm" : "keywords";
  for (auto& term : promptTerms(options.transcriptionPrompt)) query.emplace_back(termName, term);
  return {baseURL() + queryString(query), {{"Authorization", "Token " + apiKey()}}};
}

void DeepgramStreamingService::handleText(const std::string& text) {
  auto message = Json::parse(text);
  std::string type = message.value("type", "");
  if (type == "Results") {
    const auto& alternatives = message.at("channel").at("alternatives");
    if (!alternatives.is_array() || alternatives.empty()) return;
    std::string transcript = alternatives[0].value("transcript", "");
    if (message.value("is_final", false)) {
      // Empty finals are passed on too, unlike empty partials.
      publishFinal(transcript);
    } else if (!transcript.empty()) {
      publishPartial(transcript);
    }
  } else if (type == "Error") {
    std::string description = message.value("description", message.value("message", std::string()));
    failSession(TranscriptionError::transcriptionFailed(description.empty() ? "The service reported an error"
                                                                            : description));
  }
}

void DeepgramStreamingService::validate(const SessionOptions& options) const {
  if (options.language) deepgram::requireLanguageCode(*options.language, model_);
}

void DeepgramStreamingService::sessionOpened(const SessionOptions&) {
  // Each session gets its own pulse; the one of an earlier socket stops at its next beat.
  pulse_->session += 1;
  // Audio sent on an earlier socket must not silence the first beat of this one.
  pulse_->heardAudio = false;
  asio::co_spawn(executor_, keepAlive(pulse_, clock_, pulse_->session), asio::detached);
}

// Static, with the record held by shared pointer, so the coroutine frame never depends on a living
// service. The clock is only a reference and must outlive the loop.
asio::awaitable<void> DeepgramStreamingService::keepAlive(std::shared_ptr<Pulse> pulse, platform::Clock& clock,
                                                          int session) {
  for (;;) {
    bool cancelled = false;
    try {
      co_await clock.sleepFor(platform::seconds(keepAliveInterval));
    } catch (const boost::system::system_error&) {
      cancelled = true;
    }
    // The null check has to come before isFinishing(), which goes through the owner.
    if (cancelled || !pulse->owner || pulse->session != session || pulse->owner->isFinishing()) co_return;
    // Only a pause needs it: audio frames keep the socket alive themselves.
    const bool connected =
        std::holds_alternative<StreamingConnectionState::Connected>(pulse->owner->connectionState().value);
    // Audio sent 0.1 s after opening silences the beat at 4 s, and the one at 8 s sends the
    // message. The silence thus stays under 8 s, within the service's ten.
    if (connected && !pulse->heardAudio) pulse->owner->sendText(Json{{"type", "KeepAlive"}}.dump());
    pulse->heardAudio = false;
  }
}

void DeepgramStreamingService::encodeAudio(const platform::Bytes& pcm) {
  if (pcm.empty()) return;
  pulse_->heardAudio = true;
  sendBinary(pcm);
}

void DeepgramStreamingService::sendFinish() { sendText(Json{{"type", "CloseStream"}}.dump()); }

TranscriptionError DeepgramStreamingService::upgradeError(int status, const std::string& body,
                                                          const SessionOptions& options) const {
  // A 400 saying "No such model/language/tier combination found." with Polish chosen becomes
  // languageNotSupported("pl"). Without a chosen language, the base class maps the status.
  auto message = speechservice::providerMessage(body);
  // The service refuses a model and language it has no combination for with 400.
  if (status == 400 && options.language && message && message->find("language") != std::string::npos)
    return TranscriptionError::languageNotSupported(std::string(googleCode(*options.language)));
  return WebSocketStreamingService::upgradeError(status, body, options);
}

}  // namespace orvale
