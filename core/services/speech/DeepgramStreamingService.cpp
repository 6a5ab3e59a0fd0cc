#include "core/services/speech/DeepgramStreamingService.h"
#include "core/networking/URLEncoding.h"
#include "core/services/speech/SpeechServiceSupport.h"

#include "platform/MainLoop.h"

#include <nlohmann/json.hpp>

namespace orvale {

using Json = nlohmann::json;

std::unique_ptr<DeepgramStreamingService> DeepgramStreamingService::make(const AIProviderConfig& config,
                                                                         asio::any_io_executor executor,
                                                                         platform::Clock& clock) {
  if (config.provider != AIProvider::deepgram || config.apiKey.empty()) return nullptr;
  return std::make_unique<DeepgramStreamingService>(config.apiKey,
                                                    config.transcriptionModel.value_or(std::string(defaultModel)),
                                                    std::string(defaultBaseURL), std::move(executor), clock);
}

std::unique_ptr<DeepgramStreamingService> DeepgramStreamingService::make(const AIProviderConfig& config) {
  return make(config, platform::MainLoop::executor());
}

DeepgramStreamingService::DeepgramStreamingService(std::string apiKey, std::string model, std::string baseURL,
                                                   asio::any_io_executor executor, platform::Clock& clock)
    : WebSocketStreamingService(std::move(apiKey), std::move(executor), clock),
      model_(std::move(model)),
      baseURL_(std::move(baseURL)) {}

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
  if (options.language) query.emplace_back("language", std::string(googleCode(*options.language)));
  // Newer models take key terms, older ones boosted keywords.
  const char* termName = model_.starts_with("nova-3") ? "keyterm" : "keywords";
  for (auto& term : promptTerms(options.transcriptionPrompt)) query.emplace_back(termName, term);
  return {baseURL_ + queryString(query), {{"Authorization", "Token " + apiKey()}}};
}

void DeepgramStreamingService::handleText(const std::string& text) {
  auto message = Json::parse(text);
  std::string type = message.value("type", "");
  if (type == "Results") {
    const auto& alternatives = message.at("channel").at("alternatives");
    if (!alternatives.is_array() || alternatives.empty()) return;
    std::string transcript = alternatives[0].value("transcript", "");
    if (message.value("is_final", false)) {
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

void DeepgramStreamingService::encodeAudio(const platform::Bytes& pcm) {
  if (!pcm.empty()) sendBinary(pcm);
}

void DeepgramStreamingService::sendFinish() { sendText(Json{{"type", "CloseStream"}}.dump()); }

TranscriptionError DeepgramStreamingService::upgradeError(int status, const std::string& body,
                                                          const SessionOptions& options) const {
  auto message = speechservice::providerMessage(body);
  // The service refuses a model and language it has no combination for with 400.
  if (status == 400 && options.language && message && message->find("language") != std::string::npos)
    return TranscriptionError::languageNotSupported(std::string(googleCode(*options.language)));
  return WebSocketStreamingService::upgradeError(status, body, options);
}

}  // namespace orvale
