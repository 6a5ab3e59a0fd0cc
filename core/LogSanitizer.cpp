#include "core/LogSanitizer.h"

#include "platform/Mutex.h"
#include "platform/text/Text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <vector>
#include <typeinfo>

namespace orvale::LogSanitizer {

namespace text = platform::text;

namespace {

bool isEmpty(const std::optional<std::string>& s) { return !s || s->empty(); }

std::string masked(std::string_view token, std::size_t markerLength) {
  return std::string(text::prefix(token, std::min(markerLength, maxKeptCharacters))) + std::string(maskSuffix);
}

struct KnownSecrets {
  platform::Mutex mutex;
  std::set<std::string, std::less<>> values ORVALE_GUARDED_BY(mutex);
};

KnownSecrets& knownSecrets() {
  static KnownSecrets secrets;
  return secrets;
}

// Byte ranges of the text to be replaced by the mask.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// The text with each range (merged where they overlap) replaced by the mask, in one pass.
std::string replaceRanges(std::string_view text, Ranges ranges) {
  if (ranges.empty()) return std::string(text);
  std::sort(ranges.begin(), ranges.end());
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < ranges.size();) {
    auto [begin, end] = ranges[i];
    for (++i; i < ranges.size() && ranges[i].first <= end; ++i) end = std::max(end, ranges[i].second);
    if (begin < copied) begin = copied;
    out.append(text.substr(copied, begin - copied));
    out += maskSuffix;
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

// Every exact occurrence of a known secret.
void findKnownSecrets(std::string_view text, Ranges& out) {
  auto& secrets = knownSecrets();
  platform::MutexLock lock(secrets.mutex);
  for (const std::string& secret : secrets.values)
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + secret.size()))
      out.emplace_back(at, at + secret.size());
}

bool isASCIIAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isNameCharacter(char c) { return isASCIIAlnum(c) || c == '_' || c == '-'; }
bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }
// Where an unquoted value ends: white space, quotes and the punctuation around values in
// query strings, JSON and argument lists.
bool endsValue(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == ',' || c == ';' ||
         c == '&' || c == ')' || c == ']' || c == '}' || c == '<' || c == '>';
}
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lowerASCII(text[i]) != prefix[i]) return false;
  return true;
}

// Lower case without '_' and '-': "X-Api-Key", "api_key" and "apiKey" all read "apikey".
std::string squashedName(std::string_view name) {
  std::string s;
  for (char c : name)
    if (c != '_' && c != '-') s += lowerASCII(c);
  return s;
}

// Names whose value is a secret: header names (x-api-key, xi-api-key, x-goog-api-key,
// Ocp-Apim-Subscription-Key, Authorization), settings and JSON keys (api_key, apiKey,
// access_token, client_secret, password), and the bare query parameter "key".
enum class SecretName { none, plain, authorization };
SecretName secretName(std::string_view name) {
  if (name.empty() || name.size() > 64) return SecretName::none;
  const std::string s = squashedName(name);
  if (s.ends_with("authorization")) return SecretName::authorization;
  for (std::string_view suffix : {"apikey", "token", "secret", "password", "passwd", "subscriptionkey"})
    if (s.ends_with(suffix)) return SecretName::plain;
  return s == "key" ? SecretName::plain : SecretName::none;
}

// The schemes an Authorization value may start with; the credential is the word after it.
bool isAuthorizationScheme(std::string_view word) {
  const std::string s = squashedName(word);
  for (std::string_view scheme : {"bearer", "token", "basic", "digest", "deeplauthkey", "key", "apikey", "oauth",
                                  "negotiate", "hmac"})
    if (s == scheme) return true;
  return false;
}

// The end of the word that starts at `at`.
std::size_t wordEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && !endsValue(text[at])) ++at;
  return at;
}

// The range to mask of an unquoted value [begin, end) or the inside of a quoted one: for an
// Authorization value that starts with a scheme word, what follows the scheme.
void addValue(std::string_view text, std::size_t begin, std::size_t end, SecretName kind, Ranges& out) {
  if (begin >= end) return;
  if (kind == SecretName::authorization) {
    std::size_t schemeEnd = begin;
    while (schemeEnd < end && !isBlankOrTab(text[schemeEnd])) ++schemeEnd;
    std::size_t credential = schemeEnd;
    while (credential < end && isBlankOrTab(text[credential])) ++credential;
    if (credential < end && isAuthorizationScheme(text.substr(begin, schemeEnd - begin))) begin = credential;
  }
  out.emplace_back(begin, end);
}

// The value after a secret's name and its separator: `name: value`, `name=value`,
// `name = value`, `"name": "value"` (also with the quotes escaped, as in JSON inside a JSON
// string). Returns where the scan goes on.
std::size_t findKeyedValue(std::string_view text, std::size_t separator, Ranges& out) {
  // The name before the separator.
  std::size_t nameEnd = separator;
  while (nameEnd > 0 && separator - nameEnd < 8 && isBlankOrTab(text[nameEnd - 1])) --nameEnd;
  if (nameEnd > 0 && (text[nameEnd - 1] == '"' || text[nameEnd - 1] == '\'')) {
    --nameEnd;
    if (nameEnd > 0 && text[nameEnd - 1] == '\\') --nameEnd;
  }
  std::size_t nameBegin = nameEnd;
  while (nameBegin > 0 && nameEnd - nameBegin <= 64 && isNameCharacter(text[nameBegin - 1])) --nameBegin;
  const SecretName kind = secretName(text.substr(nameBegin, nameEnd - nameBegin));
  if (kind == SecretName::none) return separator + 1;

  // The value after it.
  std::size_t at = separator + 1;
  while (at < text.size() && isBlankOrTab(text[at])) ++at;
  if (at >= text.size()) return at;
  std::string_view quote;
  if (text[at] == '"' || text[at] == '\'') quote = text.substr(at, 1);
  else if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"') quote = text.substr(at, 2);
  if (!quote.empty()) {
    const std::size_t begin = at + quote.size();
    std::size_t end = begin;
    while (end < text.size() && text[end] != '\n' && text.compare(end, quote.size(), quote) != 0) {
      if (quote.size() == 1 && text[end] == '\\' && end + 1 < text.size()) ++end;  // an escaped character
      ++end;
    }
    addValue(text, begin, end, kind, out);
    return end + 1;
  }
  if (text[at] == '{' || text[at] == '[') return at;  // an object or list, not a value
  std::size_t end = wordEnd(text, at);
  if (kind == SecretName::authorization && isAuthorizationScheme(text.substr(at, end - at))) {
    std::size_t credential = end;
    while (credential < text.size() && isBlankOrTab(text[credential])) ++credential;
    if (credential > end) end = wordEnd(text, credential);
  }
  addValue(text, at, end, kind, out);
  return end;
}

// Values written after a secret's name, the word after "Bearer", and "sk_" keys.
void findSpelledSecrets(std::string_view text, Ranges& out) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ':' || c == '=') {
      i = findKeyedValue(text, i, out);
      continue;
    }
    const bool wordStart = i == 0 || !isASCIIAlnum(text[i - 1]);
    if (wordStart && (c == 'b' || c == 'B') && startsWithIgnoringCase(text.substr(i), "bearer")) {
      std::size_t at = i + 6;
      std::size_t credential = at;
      while (credential < text.size() && isBlankOrTab(text[credential])) ++credential;
      if (credential > at) {
        const std::size_t end = wordEnd(text, credential);
        if (end > credential) out.emplace_back(credential, end);
        i = end;
        continue;
      }
    }
    if (wordStart && (c == 's' || c == 'S') && startsWithIgnoringCase(text.substr(i), "sk_")) {
      const std::size_t end = wordEnd(text, i + 3);
      if (end > i + 3) out.emplace_back(i + 3, end);
      i = std::max(end, i + 1);
      continue;
    }
    ++i;
  }
}

// The rule of the marker table for one marker, in one pass over the text.
std::string maskMarker(std::string_view text, std::string_view marker) {
  const std::size_t markerLength = text::characterCount(marker);
  text::CaselessFinder finder(text, marker);
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (auto hit = finder.next(from)) {
    std::size_t end = text.find(' ', hit->begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view token = text.substr(hit->begin, end - hit->begin);
    if (text::characterCount(token) > markerLength) {
      if (copied == 0) out.reserve(text.size());
      out.append(text.substr(copied, hit->begin - copied));
      out += masked(token, markerLength);
      copied = end;
    }
    from = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

void rememberSecret(std::string_view secret) {
  if (secret.empty() || text::characterCount(secret) < minRememberedSecretCharacters) return;
  auto& secrets = knownSecrets();
  platform::MutexLock lock(secrets.mutex);
  secrets.values.emplace(secret);
}

void forgetSecret(std::string_view secret) {
  auto& secrets = knownSecrets();
  platform::MutexLock lock(secrets.mutex);
  if (auto it = secrets.values.find(secret); it != secrets.values.end()) secrets.values.erase(it);
}

std::string maskCredential(std::string_view input, std::string_view credential) {
  if (credential.empty()) return std::string(input);
  const bool wordOnly = text::characterCount(credential) < minRememberedSecretCharacters;
  Ranges ranges;
  for (std::size_t at = input.find(credential); at != std::string_view::npos; at = input.find(credential, at + 1)) {
    const std::size_t end = at + credential.size();
    if (wordOnly && ((at > 0 && isASCIIAlnum(input[at - 1])) || (end < input.size() && isASCIIAlnum(input[end]))))
      continue;
    ranges.emplace_back(at, end);
  }
  return replaceRanges(input, std::move(ranges));
}

std::string sanitize(std::string_view input) {
  Ranges ranges;
  findKnownSecrets(input, ranges);
  findSpelledSecrets(input, ranges);
  std::string out = replaceRanges(input, std::move(ranges));
  for (std::string_view marker : markers) out = maskMarker(out, marker);
  return out;
}

std::string sanitizeAPIKey(const std::optional<std::string>& key) {
  if (isEmpty(key)) return "not configured";
  const std::string lower = text::lowercased(*key);
  for (std::string_view marker : markers) {
    if (lower.starts_with(text::lowercased(marker))) return masked(*key, text::characterCount(marker));
  }
  return "configured";
}

std::string unqualifiedTypeName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? std::string(demangled.get()) : std::string(mangled);
  // Drop everything up to the last "::" outside template arguments.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    else if (name[i] == '>') --depth;
    else if (depth == 0 && name[i] == ':' && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

std::string sanitizeError(const std::exception& error) {
  const std::string description = error.what();
  const std::size_t count = text::characterCount(description);
  // Built by appending: GCC 12 warns falsely about "[" + std::string at -O2.
  std::string placeholder = "[";
  placeholder += unqualifiedTypeName(error);
  if (count > 200) return placeholder += ": message truncated for privacy]";
  if (count > 100) {
    const std::string lower = text::lowercased(description);
    for (std::string_view keyword : {"transcription", "text:", "content:", "message:", "prompt:"}) {
      if (lower.find(keyword) != std::string::npos)
        return ((placeholder += ": ") += keyword) += " error - details hidden]";
    }
  }
  return description;
}

std::string sanitizeContent(const std::optional<std::string>& s) {
  if (isEmpty(s)) return "[empty]";
  return "[text: " + std::to_string(text::characterCount(*s)) + " chars]";
}

std::string sanitizeMemory(const std::optional<std::string>& s) {
  if (isEmpty(s)) return "[memory: empty]";
  return "[memory: " + std::to_string(text::characterCount(*s)) + " chars]";
}

std::string sanitizeAudio(double duration) { return "[audio: " + text::formatFixed(duration, 1) + "s]"; }

std::string sanitizeFile(const std::optional<std::filesystem::path>& url) {
  if (!url) return "[file: unknown]";
  std::string path = url->generic_string();
  // The last path component as a URL names it: trailing slashes do not count, "/" is itself.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  std::string last = (slash == std::string::npos || path == "/") ? path : path.substr(slash + 1);
  return "[file: " + last + "]";
}

std::string sanitizeWebhook(const std::optional<std::string>& name) {
  if (isEmpty(name)) return "[webhook: unnamed]";
  return "[webhook: " + *name + "]";
}

std::string sanitizeTemplate(const std::optional<std::string>& name) {
  if (isEmpty(name)) return "[template: default]";
  return "[template: " + *name + "]";
}

std::string sanitizeContext(const std::optional<std::string>& name) {
  if (isEmpty(name)) return "[context: none]";
  return *name;
}

}  // namespace orvale::LogSanitizer
