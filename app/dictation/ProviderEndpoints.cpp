/*
 * Resolves what the services are reached with at the moment of each call. A member that was set
 * wins, and an unset one gives the process-wide object without being filled in. URLs pass through
 * one more source before the caller's fallback.
 */
#include "app/dictation/ProviderEndpoints.h"

#include "core/networking/HTTPClient.h"
#include "platform/MainLoop.h"

namespace orvale {

HTTPClient& ProviderEndpoints::http() const { return httpClient ? *httpClient : HTTPClient::shared(); }
boost::asio::any_io_executor ProviderEndpoints::mainExecutor() const {
  return executor ? *executor : platform::MainLoop::executor();
}
platform::Clock& ProviderEndpoints::timeSource() const { return clock ? *clock : platform::Clock::system(); }
namespace {
std::string urlFor(AIProvider provider, const std::map<AIProvider, std::string>& given,
                   const std::map<AIProvider, std::string>& environment, std::string_view fallback) {
  // A provider that is present wins even with an empty URL. Base and streaming maps are searched
  // separately, so setting one leaves the other at its fallback.
  if (auto it = given.find(provider); it != given.end()) return it->second;
  if (auto it = environment.find(provider); it != environment.end()) return it->second;
  return std::string(fallback);
}
}  // namespace

std::string ProviderEndpoints::baseURL(AIProvider provider, std::string_view fallback) const {
  return urlFor(provider, baseURLs, ProviderStandIns::environment().baseURLs, fallback);
}
std::string ProviderEndpoints::streamingURL(AIProvider provider, std::string_view fallback) const {
  return urlFor(provider, streamingURLs, ProviderStandIns::environment().streamingURLs, fallback);
}

}  // namespace orvale
