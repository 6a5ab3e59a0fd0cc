/*
 * Forwards each check to the matching validator with the session and host held by the object. A
 * null session is resolved at each call rather than at construction.
 */
#include "app/providers/APIKeyChecker.h"

#include "app/dictation/ProviderEndpoints.h"
#include "core/networking/URLSession.h"

namespace orvale {

// The session is not owned: one that is passed in must outlive the checker and its running checks.
APIKeyChecker::APIKeyChecker(URLSession* session, std::string openAIBaseURL, std::string geminiBaseURL)
    : session_(session), openAIBaseURL_(std::move(openAIBaseURL)), geminiBaseURL_(std::move(geminiBaseURL)) {}

const APIKeyChecker& APIKeyChecker::shared() {
  // Built once, on the first call; the hosts are copied then and stay fixed for the process.
  static const APIKeyChecker checker = [] {
    const ProviderEndpoints endpoints;
    return APIKeyChecker(nullptr, endpoints.baseURL(AIProvider::openAI, kOpenAIBaseURL),
                         endpoints.baseURL(AIProvider::google, kGeminiBaseURL));
  }();
  return checker;
}

URLSession& APIKeyChecker::session() const { return session_ != nullptr ? *session_ : URLSession::shared(); }

boost::asio::awaitable<APIKeyModels> APIKeyChecker::checkOpenAIKey(platform::Clock& clock, std::string key) const {
  co_return co_await validateOpenAIKey(session(), clock, openAIBaseURL_, std::move(key));
}

boost::asio::awaitable<void> APIKeyChecker::checkGeminiKey(platform::Clock& clock, std::string key) const {
  co_await validateGeminiKey(session(), clock, geminiBaseURL_, std::move(key));
}

}  // namespace orvale
