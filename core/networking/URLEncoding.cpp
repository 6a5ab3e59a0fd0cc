/*
 * Turns text into URL-ready ASCII. Both public encoders run encodeBytes with their own rule for
 * the bytes that stay, and queryString builds on the stricter of them, so a "&" or "=" inside a
 * name or value cannot be taken for a separator.
 */
#include "core/networking/URLEncoding.h"

namespace orvale {

namespace {
// Every byte `keeps` rejects as %XX.
template <class Keep>
std::string encodeBytes(std::string_view text, Keep keeps) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keeps(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits give the first digit, the low four the second: "/" is 0x2F and becomes
      // "%2F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
bool isAlphanumeric(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
}  // namespace

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentEncode(std::string_view text) {
  return encodeBytes(text, [](unsigned char c) { return isAlphanumeric(c) || c == '-' || c == '_' || c == '.' || c == '~'; });
}

std::string percentEncodeQueryValue(std::string_view text) {
  static constexpr std::string_view kept = "!$'()*,-./:;?@_~";
  return encodeBytes(text, [](unsigned char c) {
    return isAlphanumeric(c) || (c != 0 && kept.find(static_cast<char>(c)) != std::string_view::npos);
  });
}

std::string queryString(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out;
  for (const auto& [name, value] : items) {
    // The text is empty just before the first item, which therefore gets the "?"; later ones get
    // "&".
    out += out.empty() ? '?' : '&';
    out += percentEncode(name);
    out += '=';
    out += percentEncode(value);
  }
  return out;
}

}  // namespace orvale
