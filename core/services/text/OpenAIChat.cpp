#include "core/services/text/OpenAIChat.h"

#include "core/models/AIProvider.h"
#include "core/services/text/TextServiceSupport.h"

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
  if (stream) {
    body["stream"] = true;
    // A streamed reply states its token counts only when asked: one more chunk before [DONE].
    body["stream_options"] = Json{{"include_usage", true}};
  }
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
  // Every chunk carries "usage", null but in the last one, whose "choices" is empty.
  if (auto usage = chunk.find("usage"); usage != chunk.end())
    textservice::readStreamUsage(*usage, "prompt_tokens", "completion_tokens", step);
  const Json* choice = firstChoice(chunk);
  if (!choice) return step;
  if (auto delta = choice->find("delta"); delta != choice->end() && delta->is_object()) {
    auto content = delta->find("content");
    if (content != delta->end() && content->is_string()) step.piece = content->get<std::string>();
  }
  // The text is complete at the finish reason; the usage chunk and [DONE] may follow.
  auto finish = choice->find("finish_reason");
  step.finished = finish != choice->end() && finish->is_string();
  return step;
}

}  // namespace orvale::openaichat
