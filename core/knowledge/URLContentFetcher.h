#pragma once
// Downloads a shared link as a desktop browser would and returns its readable text and, for
// web pages, its title: HTML through HTMLTextExtractor, plain text and JSON as they are. Other
// hosts' redirects are followed here (the session follows only same-origin ones), bodies are
// capped, and the whole exchange is bounded on the injected clock.

#include "core/networking/URLSession.h"
#include "platform/Clock.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>

namespace orvale {

class URLFetchError : public std::exception {
public:
  enum class Kind { networkError, unsupportedContentType, invalidURL, noContent, timeout };

  static URLFetchError networkError(const std::string& message) { return URLFetchError(Kind::networkError, "Network error: " + message); }
  static URLFetchError unsupportedContentType(const std::string& type) {
    return URLFetchError(Kind::unsupportedContentType, "Unsupported content type: " + type);
  }
  static URLFetchError invalidURL() { return URLFetchError(Kind::invalidURL, "Invalid URL"); }
  static URLFetchError noContent() { return URLFetchError(Kind::noContent, "No content found at URL"); }
  static URLFetchError timeout() { return URLFetchError(Kind::timeout, "Request timed out"); }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  URLFetchError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

struct URLFetchResult {
  std::string text;
  std::optional<std::string> title;
};

class URLContentFetcher {
public:
  static constexpr double defaultTimeoutInterval = 30;
  // A body beyond this fails with networkError("Response too large") instead of filling memory.
  static constexpr std::size_t maximumResponseBytes = 10 * 1024 * 1024;
  // Redirects to other hosts followed before giving up.
  static constexpr int maximumRedirectHops = 10;
  static constexpr const char* userAgent =
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
  static constexpr const char* accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
  static constexpr const char* acceptLanguage = "en-US,en;q=0.9";

  // `timeoutInterval`: the most a transfer may stay idle; the whole exchange may take twice it.
  explicit URLContentFetcher(double timeoutInterval = defaultTimeoutInterval, URLSession& session = URLSession::shared(),
                             platform::Clock& clock = platform::Clock::system());

  // Throws URLFetchError only.
  asio::awaitable<URLFetchResult> fetchContent(std::string url);
  asio::awaitable<std::string> fetchText(std::string url);

  double timeoutInterval() const { return timeoutInterval_; }

private:
  struct Outcome {
    std::optional<URLFetchResult> result;
    std::exception_ptr failure;
  };
  asio::awaitable<Outcome> fetchOutcome(std::string url);
  asio::awaitable<URLFetchResult> fetchChecked(std::string url);

  double timeoutInterval_;
  URLSession& session_;
  platform::Clock& clock_;
};

}  // namespace orvale
