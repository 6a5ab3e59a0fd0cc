#pragma once
// The chat-completion wire format shared by the OpenAI services and the OpenAI-compatible
// self-hosted servers: the request body, the reply's text and the streamed chunks.

#include "core/services/text/StreamStep.h"
#include "platform/json/JSONFwd.h"

#include <string>
#include <string_view>

namespace orvale::openaichat {

using platform::json::Json;

// {"model", "messages": [system, user], "temperature", "stream"?, "stream_options"?}; a
// streamed request asks for the usage chunk.
Json requestBody(const std::string& model, const std::string& systemPrompt, const std::string& userMessage,
                 bool stream);
// The first choice's message content; unexpectedResponse("Failed to parse <name> response")
// when the reply has none.
std::string replyText(const Json& reply, std::string_view providerName);
// One streamed chunk: its delta content and any token counts; the chunk with a finish reason
// completes the text (the usage chunk and [DONE] follow it).
textservice::StreamStep streamStep(const std::string& data, std::string_view providerName);

}  // namespace orvale::openaichat
