#pragma once
// What one event of a streamed language-model reply means to its reader: the text it hands
// on, whether the reply is complete, and the token counts it states. The wire formats read
// their events into it; the streaming reader (textservice::streamEvents) acts on it.

#include <cstdint>
#include <optional>
#include <string>

namespace orvale::textservice {

struct StreamStep {
  std::optional<std::string> piece;  // text to hand on
  bool end = false;                  // the reply is complete: nothing more is read
  // The text is complete, but the service may still send events (its token counts); a reply
  // that closes after this is whole.
  bool finished = false;
  // Token counts this event states; a later event's count replaces an earlier one.
  std::optional<std::int64_t> inputTokens{}, outputTokens{};
};

}  // namespace orvale::textservice
