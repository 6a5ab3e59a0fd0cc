/*
 * Checks, splits and converts URLs held as plain text, working on the bytes directly.
 * isAbsoluteURL is the gate: filePath calls it first and relies on its promise that two
 * hexadecimal digits follow every percent sign. fileURL and filePath undo each other for absolute
 * POSIX paths, so a change to what one encodes must suit what the other decodes. host does no such
 * check and just cuts the text at its delimiters.
 */
#include "core/models/URLText.h"

#include <cctype>
#include <system_error>

namespace orvale::urltext {

namespace {
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Expects a character that passed isHex. 'F' is lower-cased first and gives 5 + 10 = 15.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}
bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}
// Characters that stay as they are in a path of a file URL.
bool isPathSafe(unsigned char c) {
  // '?', '#' and '%' are not in the list: left bare, they would start a query, a fragment or an
  // escape when the URL is read back.
  return std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' ||
         c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' ||
         c == ':' || c == '@';
}
}  // namespace

bool isAbsoluteURL(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (std::isalpha(static_cast<unsigned char>(text[0])) == 0) return false;
  for (std::size_t i = 1; i < colon; ++i)
    if (!isSchemeChar(text[i])) return false;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == '%') {
      // The length test comes first, so a text ending in "%2" fails before the missing digit is
      // read.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    }
  }
  return true;
}

std::optional<std::string> host(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return std::nullopt;
  auto authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view h;
  // Colons inside brackets belong to the address, so "[::1]:8080" is cut at the bracket and gives
  // "::1".
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    h = authority.substr(1, close - 1);
  } else {
    h = authority.substr(0, authority.find(':'));
  }
  if (h.empty()) return std::nullopt;
  return std::string(h);
}

std::string fileURL(const std::filesystem::path& absolutePath) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "file://";
  std::error_code ec;
  auto path = absolutePath.is_absolute() ? absolutePath : std::filesystem::absolute(absolutePath, ec);
  // If the path cannot be made absolute, it is encoded as given. Unsigned bytes keep c >> 4 within
  // 0 to 15 for non-ASCII text too.
  for (unsigned char c : (ec ? absolutePath : path).string()) {
    if (isPathSafe(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

std::optional<std::filesystem::path> filePath(std::string_view url) {
  if (!isAbsoluteURL(url)) return std::nullopt;
  constexpr std::string_view scheme = "file:";
  if (url.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
  auto rest = url.substr(scheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    if (!authority.empty() && authority != "localhost") return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // Cutting before decoding keeps an encoded "%23" in the path as '#', while a bare '#' ends it.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      // The two digits are in range because isAbsoluteURL passed and the cut above cannot split an
      // escape. "%C3" gives 12 * 16 + 3 = 195, a single byte of UTF-8 text.
      char c = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
      if (c == '\0') return std::nullopt;  // a NUL cannot be part of a path
      decoded += c;
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  return std::filesystem::path(decoded);
}

}  // namespace orvale::urltext
