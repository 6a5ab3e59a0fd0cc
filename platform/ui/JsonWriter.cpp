/*
 * Appends JSON strings and numbers to the caller's buffer. Text is scanned once: bytes that need
 * no change gather into a run that is copied whole, and an escape or a broken UTF-8 byte ends the
 * run.
 */
#include "platform/ui/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace orvale::ui {

namespace {

// The length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  unsigned min = 0;
  // `min` is the smallest code point that needs this many bytes. C0, C1 and F5 upwards can start
  // no valid sequence and fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  unsigned cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values past
  // U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

void JsonWriter::string(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out_.push_back('"');
  std::size_t run = 0;  // start of the pending run of characters copied as they are
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (auto n = utf8Length(text, i)) {
        i += n;
        continue;
      }
    }
    out_.append(text.substr(run, i - run));
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      default:
        if (c < 0x20) {
          out_.append("\\u00");
          out_.push_back(hex[c >> 4]);
          out_.push_back(hex[c & 0xF]);
        } else {
          out_.append("\xEF\xBF\xBD");  // not UTF-8: the replacement character
        }
    }
    // Steps over one byte only, so a cut-off E2 82 gives two replacement characters.
    ++i;
    run = i;
  }
  out_.append(text.substr(run));
  out_.push_back('"');
}

void JsonWriter::number(double value) {
  if (std::isnan(value)) return null();
  if (std::isinf(value)) return raw(value > 0 ? "\"inf\"" : "\"-inf\"");
  // The shortest form of a double takes at most 24 characters, so 32 always suffice and the
  // result's error code needs no check.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

}  // namespace orvale::ui
