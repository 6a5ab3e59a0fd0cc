/*
 * Splits a URL by hand and rejects no input: parse cuts off the scheme, then the fragment, the
 * query and the authority, and leaves empty what it does not find. The cuts come before
 * percentDecode runs, so an encoded "%26" or "%3D" inside a value cannot split it. value then
 * looks a decoded name up among the items.
 */
#include "core/networking/URLComponents.h"

#include "core/networking/URLEncoding.h"

#include <cctype>

namespace orvale {

namespace {
bool isSchemeChar(char c, bool first) {
  auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) return true;
  return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}
}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": "%41" becomes "A", while "%4" at the end stays as text.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexDigitValue(text[i + 1]), lo = hexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

URLComponents URLComponents::parse(std::string_view url) {
  URLComponents out;
  std::string_view rest = url;
  // The colon ends a scheme only when what precedes it looks like one, so "/a:b" gets no scheme.
  if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
    bool valid = true;
    for (std::size_t i = 0; i < colon; ++i) valid = valid && isSchemeChar(rest[i], i == 0);
    if (valid) {
      out.scheme = std::string(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    auto slash = rest.find('/', 2);
    std::string_view authority = rest.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
    // User info goes first, as it may hold a colon itself: "u:p@host:80" becomes "host:80", then
    // "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (auto port = authority.find(':'); port != std::string_view::npos) authority = authority.substr(0, port);
    if (!authority.empty()) out.host = percentDecode(authority);
  }
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    auto eq = item.find('=');
    std::string name = percentDecode(item.substr(0, eq));
    std::optional<std::string> value;
    if (eq != std::string_view::npos) value = percentDecode(item.substr(eq + 1));
    // "a=1&&b&c=" gives a with "1", b with no value and c with an empty one; the empty item is
    // skipped.
    if (!item.empty()) out.queryItems.emplace_back(std::move(name), std::move(value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> URLComponents::value(std::string_view name) const {
  for (const auto& [n, v] : queryItems)
    if (n == name) return v;
  return std::nullopt;
}

}  // namespace orvale
