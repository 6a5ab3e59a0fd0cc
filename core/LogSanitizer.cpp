#include "core/LogSanitizer.h"

#include "platform/Text.h"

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
  std::mutex mutex;
  std::set<std::string, std::less<>> values;
};

KnownSecrets& knownSecrets() {
  static KnownSecrets secrets;
  return secrets;
}

// Every exact occurrence of a known secret becomes the mask, longest secrets first so one
// that contains another is masked whole.
void maskKnownSecrets(std::string& out) {
  auto& secrets = knownSecrets();
  std::lock_guard lock(secrets.mutex);
  if (secrets.values.empty()) return;
  std::vector<std::string_view> ordered(secrets.values.begin(), secrets.values.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](auto a, auto b) { return a.size() > b.size(); });
  for (std::string_view secret : ordered) {
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + maskSuffix.size())) {
      out.replace(at, secret.size(), maskSuffix);
    }
  }
}

}  // namespace

void rememberSecret(std::string_view secret) {
  if (secret.empty()) return;
  auto& secrets = knownSecrets();
  std::lock_guard lock(secrets.mutex);
  secrets.values.emplace(secret);
}

void forgetSecret(std::string_view secret) {
  auto& secrets = knownSecrets();
  std::lock_guard lock(secrets.mutex);
  if (auto it = secrets.values.find(secret); it != secrets.values.end()) secrets.values.erase(it);
}

std::string sanitize(std::string_view input) {
  std::string out(input);
  maskKnownSecrets(out);
  for (std::string_view marker : markers) {
    const std::size_t markerLength = text::characterCount(marker);
    std::size_t from = 0;
    while (auto hit = text::findIgnoringCase(out, marker, from)) {
      std::size_t end = out.find(' ', hit->begin);
      if (end == std::string::npos) end = out.size();
      std::string_view token = std::string_view(out).substr(hit->begin, end - hit->begin);
      if (text::characterCount(token) > markerLength) {
        std::string replacement = masked(token, markerLength);
        out.replace(hit->begin, end - hit->begin, replacement);
        from = hit->begin + replacement.size();
      } else {
        from = end;
      }
    }
  }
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
