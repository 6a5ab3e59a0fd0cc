#pragma once
// The onboarding's own key checks: one read-only request for the provider's models list with
// the typed key, through the URL session, 15 s at most, never retried. OpenAI's answer is also
// sorted into transcription and chat models, which fill the gaps of a stored OpenAI
// configuration.

#include "platform/Clock.h"

#include <boost/asio/awaitable.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;
class URLSession;

// A check's own failure: ("OpenAI" or "Gemini", 1, "Invalid URL") or (…, 2, "Invalid API key")
// with the status the provider answered.
class APIKeyCheckError : public std::runtime_error {
public:
  APIKeyCheckError(std::string domain, int code, const std::string& description, int status = 0, bool refusedKey = false)
      : std::runtime_error(description), domain_(std::move(domain)), code_(code), status_(status), refusedKey_(refusedKey) {}
  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  int status() const { return status_; }
  // The provider itself refused the key (401, 403, or Google's API_KEY_INVALID), as opposed
  // to any other answer.
  bool refusedKey() const { return refusedKey_; }

private:
  std::string domain_;
  int code_;
  int status_;
  bool refusedKey_;
};

struct APIKeyModels {
  std::vector<std::string> transcription;  // ascending
  std::vector<std::string> chat;           // descending
  bool operator==(const APIKeyModels&) const = default;
};

inline constexpr platform::Clock::Duration kAPIKeyCheckTimeout = platform::seconds(15);

// Transcription models contain "whisper" or "transcribe"; chat models start with "gpt-", "o1",
// "o3", "o4" or "chatgpt-" and take a chat request (AIProviderConfig::servesChat); case counts.
APIKeyModels sortDiscoveredModels(const std::vector<std::string>& ids);

// GET {base}/v1/models with "Authorization: Bearer KEY". Throws the session's URLError (a
// time-out after 15 s of `clock` as URLError::timedOut), the body's decoding error, or
// APIKeyCheckError (status not exactly 200, or no request could be formed from the key).
boost::asio::awaitable<APIKeyModels> validateOpenAIKey(URLSession& session, platform::Clock& clock,
                                                           std::string baseURL, std::string key);
// GET {base}/v1beta/models with the key in "x-goog-api-key" (never in the address, where logs
// and proxies keep it); only the status counts.
boost::asio::awaitable<void> validateGeminiKey(URLSession& session, platform::Clock& clock, std::string baseURL,
                                               std::string key);

// Keeps the lists as the first stored OpenAI configuration's listing (its cached models) and
// gives each of its models that is absent or not listed a listed one: `preferredChat` for the
// language models when the account has it, else the first listed. Nothing when none is stored.
void applyDiscoveredModels(SharedSettings& settings, const APIKeyModels& models, const std::string& preferredChat = "");

}  // namespace orvale
