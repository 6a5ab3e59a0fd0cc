#include "core/services/text/OpenAIChat.h"

#include "core/models/AIProvider.h"

#include "platform/json/JSONCoding.h"

namespace orvale::openaichat {

namespace {
// Low enough that a rewrite stays close to what was said.
constexpr double kTemperature = 0.3;

const Json* firstChoice(const Json& j) {
  auto choices = j.find("choices");
  if (choices == j.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return nullptr;
  return &(*choices)[0];
}
}  // namespace

Json requestBody(const std::string& model, const std::string& systemPrompt, const std::string& userMessage,
                 bool stream) {
  Json body{{"model", model},
            {"messages", Json::array({Json{{"role", "system"}, {"content", systemPrompt}},
                                      Json{{"role", "user"}, {"content", userMessage}}})}};
  if (!takesOnlyDefaultTemperature(model)) body["temperature"] = kTemperature;
  if (stream) body["stream"] = true;
  return body;
}

std::string replyText(const Json& reply, std::string_view providerName) {
  const Json* choice = reply.is_object() ? firstChoice(reply) : nullptr;
  if (choice) {
    auto message = choice->find("message");
    if (message != choice->end() && message->is_object()) {
      auto content = message->find("content");
      if (content != message->end() && content->is_string()) return content->get<std::string>();
    }
  }
  throw TranscriptionError::unexpectedResponse("Failed to parse " + std::string(providerName) + " response");
}

textservice::StreamStep streamStep(const std::string& data, std::string_view providerName) {
  Json chunk = textservice::parseEvent(data, providerName);
  if (auto error = textservice::providerErrorMessage(data); error && chunk.contains("error"))
    throw TranscriptionError::unexpectedResponse(*error);
  textservice::StreamStep step;
  const Json* choice = firstChoice(chunk);
  if (!choice) return step;  // e.g. a usage-only chunk
  if (auto delta = choice->find("delta"); delta != choice->end() && delta->is_object()) {
    auto content = delta->find("content");
    if (content != delta->end() && content->is_string()) step.piece = content->get<std::string>();
  }
  auto finish = choice->find("finish_reason");
  step.end = finish != choice->end() && finish->is_string();
  return step;
}

}  // namespace orvale::openaichat
