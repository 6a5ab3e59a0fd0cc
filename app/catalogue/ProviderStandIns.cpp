#include "app/catalogue/ProviderStandIns.h"

#include "core/services/SharedLogManager.h"
#include "platform/RawEnum.h"

#include <cstdlib>
#include <regex>

namespace orvale {

namespace {

// The provider factory's log: the hosts are the ones it reaches.
constexpr const char* kStandInsLogCategory = "ProviderFactory";

// A provider's address may be moved only to this machine: the variables exist to run the real
// process against local stand-ins, and a stray value must never send the user's keys elsewhere.
bool isLocalServiceURL(const std::string& url) {
  static const std::regex local(R"(^(http|https|ws|wss)://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?(/[^\s]*)?$)");
  return std::regex_match(url, local);
}

}  // namespace

ProviderStandIns::URLList ProviderStandIns::parse(std::string_view text) {
  URLList list;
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
      ++list.skipped;
      continue;
    }
    list.urls[*provider] = std::move(url);
  }
  return list;
}

const ProviderStandIns& ProviderStandIns::environment() {
  static const ProviderStandIns standIns = [] {
    ProviderStandIns out;
    auto read = [](const char* variable, std::map<AIProvider, std::string>& into) {
      const char* value = std::getenv(variable);
      if (value == nullptr) return;
      auto list = parse(value);
      into = std::move(list.urls);
      if (list.skipped > 0)
        SharedLogManager::logDetached(std::string(variable) + ": ignored " + std::to_string(list.skipped) +
                                          " entries that are not provider=URL of this machine",
                                      kStandInsLogCategory, LogEntry::LogLevel::warning);
    };
    read(kBaseURLsVariable, out.baseURLs);
    read(kStreamingURLsVariable, out.streamingURLs);
    return out;
  }();
  return standIns;
}

}  // namespace orvale
