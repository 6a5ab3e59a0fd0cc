#pragma once
// Cuts a server-sent-event body into lines and picks out its data lines, as the body arrives
// in pieces of any size (a piece may end inside a UTF-8 sequence or between CR and LF).

#include "core/networking/SSEEvent.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SSEParser {
public:
  // The longest line accepted, far above any real event: a peer that sends more without a
  // line end is broken or hostile, and the stream fails instead of growing without bound.
  static constexpr std::size_t maxLineBytes = 16 * 1024 * 1024;

  struct Output {
    std::vector<SSEEvent> events;  // data lines in order, up to the end marker
    bool done = false;             // a data line "[DONE]" came: the stream ends here
    bool lineTooLong = false;      // a line grew beyond maxLineBytes: the stream fails here
  };

  // Appends one piece of the body. Every complete line (ended by LF; a CR just before the LF
  // belongs to the line end) is handled: a line that begins "data: " gives an event with the
  // rest of the line, invalid UTF-8 replaced by U+FFFD; "[DONE]" ends the stream and
  // nothing after it is looked at; all other lines are ignored. Text after the last LF waits
  // for the next piece and is dropped if the body ends first. Only the new bytes are
  // scanned for a line end. A line longer than maxLineBytes sets `lineTooLong` (the events
  // before it are still given) and ends the parsing.
  Output append(std::string_view bytes);

  bool isDone() const { return done_; }

private:
  std::string buffer_;  // the unfinished line
  bool done_ = false;
};

// `text` with every invalid UTF-8 sequence replaced by U+FFFD; valid text is unchanged.
std::string repairUTF8(std::string_view text);
bool isValidUTF8(std::string_view text);

}  // namespace orvale
