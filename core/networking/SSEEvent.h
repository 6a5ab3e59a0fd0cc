#pragma once
// One data line of a server-sent-event stream, with readers for the two payload styles the
// language-model services send: chat-completion chunks (ended by "[DONE]") and typed
// messages events (ended by a `message_stop` event).

#include <optional>
#include <string>

namespace orvale {

struct SSEEvent {
  // The rest of one "data: " line after its six-character prefix, without the line end.
  std::string data;

  explicit SSEEvent(std::string data) : data(std::move(data)) {}

  bool isOpenAIDone() const;
  bool isAnthropicDone() const;
  // The first choice's delta content of a chat-completion chunk; nothing for any other shape.
  std::optional<std::string> openAIContent() const;
  // The delta text of a `content_block_delta` event; nothing for any other event.
  std::optional<std::string> anthropicContent() const;
};

}  // namespace orvale
