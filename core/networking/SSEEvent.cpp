/*
 * Reads the text of one stream event in either of two payload styles: the content readers parse it
 * as JSON and check each level's type before going deeper, so an unexpected shape gives nullopt,
 * while the end checks only compare or search the raw text.
 */
#include "core/networking/SSEEvent.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

bool SSEEvent::isOpenAIDone() const { return data == "[DONE]"; }

bool SSEEvent::isAnthropicDone() const {
  // Only these two spacings match; two blanks after the colon do not.
  return data.find("\"type\":\"message_stop\"") != std::string::npos ||
         data.find("\"type\": \"message_stop\"") != std::string::npos;
}

std::optional<std::string> SSEEvent::openAIContent() const {
  auto j = platform::json::tryParseJSON(data);
  if (!j || !j->is_object()) return std::nullopt;
  auto choices = j->find("choices");
  if (choices == j->end() || !choices->is_array() || choices->empty()) return std::nullopt;
  // Each choice must be an object although only the first is read, so a stray `3` after a good
  // choice voids the whole chunk.
  for (const auto& c : *choices)
    if (!c.is_object()) return std::nullopt;
  const auto& first = (*choices)[0];
  auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return std::nullopt;
  auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

std::optional<std::string> SSEEvent::anthropicContent() const {
  auto j = platform::json::tryParseJSON(data);
  if (!j || !j->is_object()) return std::nullopt;
  auto type = j->find("type");
  if (type == j->end() || !type->is_string() || type->get_ref<const std::string&>() != "content_block_delta")
    return std::nullopt;
  auto delta = j->find("delta");
  if (delta == j->end() || !delta->is_object()) return std::nullopt;
  auto text = delta->find("text");
  if (text == delta->end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

}  // namespace orvale
