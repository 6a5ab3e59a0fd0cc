#include "app/dictation/ProviderEndpoints.h"

#include "app/dictation/ProviderFactory.h"
#include "core/services/SharedLogManager.h"
#include "platform/RawEnum.h"

#include <cstdlib>
#include <regex>

namespace orvale {

namespace {

// A provider's address may be moved only to this machine: the variables exist to run the real
// process against local stand-ins, and a stray value must never send the user's keys elsewhere.
bool isLocalServiceURL(const std::string& url) {
  static const std::regex local(R"(^(http|https|ws|wss)://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?(/[^\s]*)?$)");
  return std::regex_match(url, local);
}

}  // namespace

std::map<AIProvider, std::string> ProviderEndpoints::parseURLList(std::string_view text, std::string_view variable) {
  std::map<AIProvider, std::string> urls;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(" ,\n\t", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    auto eq = item.find('=');
    auto provider = eq == std::string_view::npos ? std::nullopt : platform::fromRawValue<AIProvider>(item.substr(0, eq));
    std::string url = eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1));
    if (!provider || !isLocalServiceURL(url)) {
      SharedLogManager::logDetached(std::string(variable) + ": ignored an entry that is not provider=URL of this machine",
                                    ProviderFactory::kLogCategory, LogEntry::LogLevel::warning);
      continue;
    }
    urls[*provider] = std::move(url);
  }
  return urls;
}

const ProviderEndpoints::EnvironmentURLs& ProviderEndpoints::environmentURLs() {
  static const EnvironmentURLs urls = [] {
    EnvironmentURLs out;
    if (const char* v = std::getenv(kBaseURLsVariable)) out.baseURLs = parseURLList(v, kBaseURLsVariable);
    if (const char* v = std::getenv(kStreamingURLsVariable)) out.streamingURLs = parseURLList(v, kStreamingURLsVariable);
    return out;
  }();
  return urls;
}

}  // namespace orvale
