/*
 * Turns body bytes that arrive in arbitrary pieces into events, and checks and repairs UTF-8.
 * append carries an unfinished line over in buffer_ and repairs a payload only once its line is
 * whole, so a character cut between pieces survives. After the end marker or an overlong line,
 * done_ makes later calls return an empty Output.
 */
#include "core/networking/SSEParser.h"

namespace orvale {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when none starts there.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // The second byte's range narrows for some lead bytes: E0 and F0 would otherwise allow overlong
  // forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

bool isValidUTF8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repairUTF8(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequenceLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing by one byte gives one U+FFFD per rejected byte: a cut-off E6 97 at the end
      // becomes two.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

SSEParser::Output SSEParser::append(std::string_view bytes) {
  Output out;
  if (done_) return out;
  // Only the new bytes can hold a line end; the unfinished line before them has none.
  auto handle = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 6) != "data: ") return;
    std::string_view payload = line.substr(6);
    if (payload == "[DONE]") {
      done_ = true;
      out.done = true;
      return;
    }
    out.events.emplace_back(repairUTF8(payload));
  };
  std::size_t start = 0;
  for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', start)) {
    std::string_view piece = bytes.substr(start, lf - start);
    start = lf + 1;
    // Checked before appending, so buffer_ never outgrows the limit. A CR counts towards the
    // length, the LF does not.
    if (buffer_.size() + piece.size() > maxLineBytes) {
      out.lineTooLong = true;
      break;
    }
    if (buffer_.empty()) {
      handle(piece);
    } else {
      buffer_.append(piece);
      // The event holds its own copy of the payload, so buffer_ can be cleared right after.
      handle(buffer_);
      buffer_.clear();
    }
    if (done_) break;
  }
  if (!done_ && !out.lineTooLong) {
    std::string_view rest = bytes.substr(start);
    if (buffer_.size() + rest.size() > maxLineBytes)
      out.lineTooLong = true;
    else
      buffer_.append(rest);
  }
  if (out.lineTooLong) done_ = true;
  if (done_) buffer_.clear();
  return out;
}

}  // namespace orvale
