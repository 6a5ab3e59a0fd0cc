/*
 * Sends a text with its formatting instructions to Gemini as one request and returns the rewritten
 * text. format() builds the body, posts it through the shared helper, records the token counts and
 * hands the reply to geminiReplyText, which either yields the whole text or throws. Blocked,
 * truncated and malformed replies therefore end as exceptions, never as partial text.
 */
#include "core/services/text/GeminiService.h"

#include "core/networking/URLEncoding.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"


namespace orvale {

namespace {

using platform::json::Json;
constexpr double kTemperature = 0.3;

// Reasons a candidate stops without its whole answer because a filter withheld it.
bool isBlockReason(const std::string& reason) {
  return reason == "SAFETY" || reason == "RECITATION" || reason == "BLOCKLIST" || reason == "PROHIBITED_CONTENT" ||
         reason == "SPII" || reason == "IMAGE_SAFETY";
}

// Gives an empty string for a non-object, a missing member or a non-string value, so callers need
// no type checks of their own.
std::string textMember(const Json& object, const char* key) {
  auto it = object.is_object() ? object.find(key) : object.end();
  return object.is_object() && it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The order matters: a truncated or filtered candidate can still carry text, so its finish reason
// is examined before its parts are read.
std::string geminiReplyText(const Json& reply) {
  if (reply.is_object()) {
    // A refused prompt comes back without candidates, the reason in the prompt feedback.
    if (auto feedback = reply.find("promptFeedback"); feedback != reply.end()) {
      std::string reason = textMember(*feedback, "blockReason");
      // Feedback without a block reason is no refusal, and reading continues with the candidates.
      if (!reason.empty()) throw TranscriptionError::unexpectedResponse("Google blocked the request (" + reason + ")");
    }
    auto candidates = reply.find("candidates");
    if (candidates != reply.end() && candidates->is_array() && !candidates->empty()) {
      const Json& first = (*candidates)[0];
      const std::string finish = textMember(first, "finishReason");
      // A reply cut at the token limit is not the whole rewrite; a filtered one is not the text.
      if (finish == "MAX_TOKENS") throw TranscriptionError::unexpectedResponse("The reply ended before it was complete");
      if (isBlockReason(finish)) throw TranscriptionError::unexpectedResponse("Google blocked the reply (" + finish + ")");
      auto content = first.is_object() ? first.find("content") : first.end();
      if (first.is_object() && content != first.end() && content->is_object()) {
        auto parts = content->find("parts");
        if (parts != content->end() && parts->is_array()) {
          std::string text;
          // Tells an empty answer from a missing one: a part {"text":""} returns "", while parts
          // without any text member end in the throw below.
          bool found = false;
          for (const auto& part : *parts) {
            auto t = part.is_object() ? part.find("text") : part.end();
            if (part.is_object() && t != part.end() && t->is_string()) {
              // Parts are joined without a separator, so "Hel" and "lo" give "Hello"; parts of
              // other kinds are skipped.
              text += t->get<std::string>();
              found = true;
            }
          }
          if (found) return text;
        }
      }
    }
  }
  throw TranscriptionError::unexpectedResponse("Failed to parse Google response");
}

}  // namespace

// Holds the client by reference, so the client has to outlive the service.
GeminiService::GeminiService(std::string apiKey, std::string model, HTTPClient& httpClient, std::string baseURL)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), http_(httpClient), baseURL_(std::move(baseURL)) {}

std::string GeminiService::endpoint() const {
  return baseURL_ + "/v1beta/models/" + percentEncode(model_) + ":generateContent";
}

asio::awaitable<std::string> GeminiService::format(std::string text, FormattingMode mode,
                                                   std::optional<std::string> customPrompt,
                                                   std::optional<PromptContext> context) {
  // Records "no counts" first, so a call that passes the text through or fails while sending does
  // not end with an earlier call's counts as the latest record.
  recordUsage(std::nullopt);
  if (textservice::passesThrough(mode, customPrompt, context)) co_return text;
  const std::string system = textservice::formattingSystemPrompt(mode, customPrompt, context);
  // The instructions travel in systemInstruction, apart from the user's text, which is the only
  // entry in contents.
  Json body{{"systemInstruction", Json{{"parts", Json::array({Json{{"text", system}}})}}},
            {"contents", Json::array({Json{{"role", "user"}, {"parts", Json::array({Json{{"text", text}}})}}})},
            {"generationConfig", Json{{"temperature", kTemperature}}}};
  // Built before the await: GCC 12 cannot keep literal temporaries across it.
  HTTPHeaders headers{{"x-goog-api-key", apiKey_}};
  std::string name = "Google";
  auto reply = co_await textservice::postJSON(http_, endpoint(), std::move(body), std::move(headers), std::move(name));
  // Must come before the text is read, because geminiReplyText may throw and the tokens of a
  // blocked or truncated reply would then go unrecorded.
  recordUsage(textservice::replyUsage(reply));
  co_return geminiReplyText(reply);
}

}  // namespace orvale
