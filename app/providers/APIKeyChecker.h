#pragma once
// The onboarding's key checks as the pages receive them: the two checks of APIKeyCheck over one
// URL session and the providers' hosts, so that a page asks whether a key works and never
// reaches the network itself. Tests point one at a local stand-in.

#include "app/providers/APIKeyCheck.h"
#include "platform/Clock.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace orvale {

class URLSession;

class APIKeyChecker {
public:
  static constexpr std::string_view kOpenAIBaseURL = "https://api.openai.com";
  static constexpr std::string_view kGeminiBaseURL = "https://generativelanguage.googleapis.com";

  // Over `session` (the process's when none) and the two hosts.
  APIKeyChecker(URLSession* session, std::string openAIBaseURL, std::string geminiBaseURL);
  // The process's: its URL session and the providers' hosts, or the local stand-ins the
  // environment names (ProviderStandIns).
  static const APIKeyChecker& shared();

  // validateOpenAIKey and validateGeminiKey against this checker's hosts, `clock` timing the 15 s.
  boost::asio::awaitable<APIKeyModels> checkOpenAIKey(platform::Clock& clock, std::string key) const;
  boost::asio::awaitable<void> checkGeminiKey(platform::Clock& clock, std::string key) const;

  const std::string& openAIBaseURL() const { return openAIBaseURL_; }
  const std::string& geminiBaseURL() const { return geminiBaseURL_; }

private:
  URLSession& session() const;

  URLSession* session_;
  std::string openAIBaseURL_;
  std::string geminiBaseURL_;
};

}  // namespace orvale
