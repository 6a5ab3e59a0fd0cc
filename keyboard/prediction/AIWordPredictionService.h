#pragma once
// The keyboard's side of AI word completion. The keyboard makes no network calls: it writes
// the request into the app-group suite, posts "com.orvale.aiword.requestPrediction" and polls
// the suite every 50 ms for at most 3 s until the app has answered. Requests are debounced
// (a call within 0.2 s of the last request waits the full 200 ms), a newer call cancels the
// older one, and non-empty answers are cached for 30 s by the last 100 characters of the
// context, the prefix and the language.
//
// Each request carries a fresh id under "aiWordPredictionRequestId"; the app echoes it under
// "aiWordPredictionResultRequestId", and only an answer with our id is taken, so a late
// answer to an older request is never read as the newer one's. Every failure ends in an
// empty list; typed text never reaches the log, only its length.

#include "core/models/LogEntry.h"
#include "keyboard/prediction/AppGroupDefaults.h"
#include "platform/Actor.h"
#include "platform/Clock.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale {
class DarwinNotificationManager;
}

namespace orvale::keyboard {

class KeyboardLogWriter;

class AIWordPredictionError : public std::runtime_error {
public:
  enum class Kind { predictionFailed, timeout, cancelled, noProvider };
  static AIWordPredictionError predictionFailed(const std::string& message) { return {Kind::predictionFailed, message}; }
  static AIWordPredictionError timeout() { return {Kind::timeout, "Prediction timed out"}; }
  static AIWordPredictionError cancelled() { return {Kind::cancelled, "Prediction cancelled"}; }
  static AIWordPredictionError noProvider() { return {Kind::noProvider, "No AI provider configured"}; }
  Kind kind() const { return kind_; }

private:
  AIWordPredictionError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

class AIWordPredictionService : public platform::Actor {
public:
  static constexpr int debounceDelayMs = 200;
  static constexpr double maxWaitTime = 3.0;     // seconds
  static constexpr double cacheDuration = 30.0;  // seconds
  static constexpr int maxPredictions = 5;
  static constexpr platform::Clock::Duration kPollInterval = std::chrono::milliseconds(50);
  static constexpr const char* kRequestNotification = "com.orvale.aiword.requestPrediction";

  AIWordPredictionService(std::shared_ptr<AppGroupDefaults> defaults, DarwinNotificationManager& notifications,
                          KeyboardLogWriter& log, platform::Clock& clock, platform::asio::any_io_executor executor);
  static AIWordPredictionService& shared();

  // The app's words for the partial word `prefix` after `context`, best first; empty on any
  // failure, time-out or cancellation.
  platform::asio::awaitable<std::vector<std::string>> predict(std::string prefix, std::string context,
                                                              std::optional<std::string> contextName,
                                                              std::string language);

  // "<last 100 characters of the context>|<prefix>|<language>"
  static std::string cacheKey(std::string_view context, std::string_view prefix, std::string_view language);
  // Removes the request and answer keys and sets the processing flag to false; the timestamp stays.
  static void clearExchangeKeys(platform::UserDefaults* suite);

private:
  struct CacheEntry {
    std::vector<std::string> predictions;
    platform::Clock::WallTime timestamp;
  };
  double secondsSince(platform::Clock::WallTime t) const;
  platform::asio::awaitable<std::vector<std::string>> sendRequest(std::string prefix, std::string context,
                                                                  std::optional<std::string> contextName,
                                                                  std::string language);
  void log(std::string message, LogEntry::LogLevel level) const;

  std::shared_ptr<AppGroupDefaults> defaults_;
  DarwinNotificationManager& notifications_;
  KeyboardLogWriter& log_;
  platform::Clock& clock_;

  std::shared_ptr<platform::asio::cancellation_signal> pendingTask_;
  std::optional<platform::Clock::WallTime> lastRequestTime_;
  std::map<std::string, CacheEntry> cachedPredictions_;
};

}  // namespace orvale::keyboard
