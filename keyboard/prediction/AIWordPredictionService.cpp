/*
 * Asks the app for completions of a partial word through shared keys and turns whatever happens
 * into a list of words. predict runs on the actor's strand: it tries the cache, cancels the
 * request still waiting, holds back if the last one was too recent, then spawns sendRequest, which
 * writes the keys, posts the notification and polls. sendRequest throws on a time-out, an app
 * error or a cancellation, and predict turns each into an empty list. The strand takes the place
 * of a lock for the cache, the last request time and the cancellation signal, but another call can
 * change them at every co_await.
 */
#include "keyboard/prediction/AIWordPredictionService.h"

#include "core/Constants.h"
#include "core/services/DarwinNotificationManager.h"
#include "keyboard/AppGroupRequestId.h"
#include "keyboard/KeyboardLogWriter.h"
#include "platform/text/Dates.h"
#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/this_coro.hpp>

namespace orvale::keyboard {

namespace asio = platform::asio;
namespace K = Constants::Keys;
using Level = LogEntry::LogLevel;

namespace {

const std::string kCategory = "AIPrediction";


std::string chars(std::string_view text) { return std::to_string(platform::text::characterCount(text)) + " chars"; }

// The words of a JSON array of strings; nothing for anything else.
std::optional<std::vector<std::string>> decodeWords(const platform::Bytes& data) {
  // Broken JSON and wrong element types both throw and give nothing, as for [1,2]. An empty array
  // is a valid answer and gives an empty list, which the caller treats differently.
  try {
    auto j = platform::json::Json::parse(data.begin(), data.end());
    return platform::json::decode<std::vector<std::string>>(j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Awaited coroutines share the cancellation state of the one awaiting them, so this reports on the
// caller.
asio::awaitable<bool> cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

AIWordPredictionService::AIWordPredictionService(std::shared_ptr<AppGroupDefaults> defaults,
                                                 DarwinNotificationManager& notifications, KeyboardLogWriter& log,
                                                 platform::Clock& clock, asio::any_io_executor executor)
    : Actor(std::move(executor)), defaults_(std::move(defaults)), notifications_(notifications), log_(log), clock_(clock) {}

AIWordPredictionService& AIWordPredictionService::shared() {
  static AIWordPredictionService instance(AppGroupDefaults::forProcess(), DarwinNotificationManager::shared(),
                                          KeyboardLogWriter::shared(), platform::Clock::system(),
                                          platform::MainLoop::executor());
  return instance;
}

void AIWordPredictionService::log(std::string message, LogEntry::LogLevel level) const {
  log_.log(std::move(message), kCategory, level);
}

double AIWordPredictionService::secondsSince(platform::Clock::WallTime t) const {
  return std::chrono::duration<double>(clock_.now() - t).count();
}

// The context name is left out, so calls that differ only in it share one entry.
std::string AIWordPredictionService::cacheKey(std::string_view context, std::string_view prefix, std::string_view language) {
  std::string k(platform::text::suffix(context, 100));
  k.append("|").append(prefix).append("|").append(language);
  return k;
}

void AIWordPredictionService::clearExchangeKeys(platform::UserDefaults* suite) {
  // sendRequest passes null when the suite did not open or writing the request failed.
  if (suite == nullptr) return;
  try {
    for (auto k : {K::aiWordPredictionPrefix, K::aiWordPredictionContext, K::aiWordPredictionContextName,
                   K::aiWordPredictionLanguage, K::aiWordPredictionResults, K::aiWordPredictionError,
                   K::aiWordPredictionRequestId, K::aiWordPredictionResultRequestId})
      suite->removeObject(keyString(k));
    suite->set(false, keyString(K::aiWordPredictionIsProcessing));
    suite->synchronize();
  } catch (const std::exception&) {
    // The next request overwrites what is left.
  }
}

asio::awaitable<std::vector<std::string>> AIWordPredictionService::predict(std::string prefix, std::string context,
                                                                          std::optional<std::string> contextName,
                                                                          std::string language) {
  // The captures live in the closure and not in the coroutine frame, so the closure has to outlive
  // the run; it is handed over whole to isolated below.
  auto op = [this, prefix = std::move(prefix), context = std::move(context),
                               contextName = std::move(contextName),
                               language = std::move(language)]() -> asio::awaitable<std::vector<std::string>> {
    assertOnStrand();
    const std::string cacheKeyText = cacheKey(context, prefix, language);
    // A hit returns before the cancellation below and leaves both the waiting request and the last
    // request time as they are. An entry 10 s old is used, one 31 s old is not.
    if (auto it = cachedPredictions_.find(cacheKeyText);
        it != cachedPredictions_.end() && secondsSince(it->second.timestamp) < cacheDuration) {
      log("AI word prediction: using cache for " + chars(prefix), Level::info);
      co_return it->second.predictions;
    }
    // Cancels the sendRequest spawned by an earlier call, whose predict then returns an empty
    // list. The signal must be emitted on the strand that coroutine runs on, which holds here.
    if (pendingTask_) pendingTask_->emit(asio::cancellation_type::terminal);
    pendingTask_.reset();

    // With a request sent at 0 s, a call at 0.1 s sleeps the full 200 ms and goes on at 0.3 s, not
    // at 0.2 s. The very first call has no last time and goes on at once.
    if (lastRequestTime_ && secondsSince(*lastRequestTime_) < debounceDelayMs / 1000.0) {
      bool interrupted = false;
      try {
        const platform::Clock::Duration debounce = std::chrono::milliseconds(debounceDelayMs);
        co_await clock_.sleepFor(debounce);
      } catch (const boost::system::system_error&) {
        interrupted = true;
      }
      if (interrupted) co_return std::vector<std::string>{};
    }
    // Checked before anything is written, so a cancelled call neither moves the last request time
    // nor overwrites the exchange keys.
    if (co_await cancelled()) co_return std::vector<std::string>{};
    lastRequestTime_ = clock_.now();

    // The local copy keeps the signal alive while this call is suspended: a newer call resets
    // pendingTask_, and the slot bound below belongs to the signal.
    auto signal = std::make_shared<asio::cancellation_signal>();
    pendingTask_ = signal;
    std::optional<std::vector<std::string>> words;
    std::string failure;
    try {
      auto request = sendRequest(prefix, context, contextName, language);
      // Spawned as a coroutine of its own so that the signal stops just the request. The abort
      // comes back here as an exception, and this call can still log it and return normally.
      words = co_await asio::co_spawn(strand(), std::move(request),
                                      asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Empty only when sendRequest threw. An error reported by the app is therefore logged twice,
    // there with its own line and here as a failure.
    if (!words) {
      log("AI word prediction failed: " + failure, Level::error);
      co_return std::vector<std::string>{};
    }
    // Empty answers are not cached, so the same word is asked for again next time.
    if (!words->empty()) {
      const auto now = clock_.now();
      cachedPredictions_[cacheKeyText] = {*words, now};
      // Expired entries leave the map only here. The entry just stored has age 0 and stays.
      std::erase_if(cachedPredictions_, [&](const auto& entry) {
        return std::chrono::duration<double>(now - entry.second.timestamp).count() >= cacheDuration;
      });
    }
    co_return std::move(*words);
  };
  co_return co_await isolated(std::move(op));
}

asio::awaitable<std::vector<std::string>> AIWordPredictionService::sendRequest(std::string prefix, std::string context,
                                                                              std::optional<std::string> contextName,
                                                                              std::string language) {
  platform::UserDefaults* suite = defaults_->open();
  const AppGroupRequestId requestId(K::aiWordPredictionRequestId, K::aiWordPredictionResultRequestId);
  if (suite != nullptr) {
    try {
      suite->set(prefix, keyString(K::aiWordPredictionPrefix));
      suite->set(context, keyString(K::aiWordPredictionContext));
      suite->set(language, keyString(K::aiWordPredictionLanguage));
      if (contextName) {
        suite->set(*contextName, keyString(K::aiWordPredictionContextName));
      } else {
        // Otherwise the name left by an earlier request would be read together with this one's
        // context.
        suite->removeObject(keyString(K::aiWordPredictionContextName));
      }
      suite->set(true, keyString(K::aiWordPredictionIsProcessing));
      suite->set(platform::secondsSince1970(clock_.now()), keyString(K::aiWordPredictionTimestamp));
      // A cancelled request leaves its keys behind, so old results and errors must go before the
      // new id is published.
      suite->removeObject(keyString(K::aiWordPredictionResults));
      suite->removeObject(keyString(K::aiWordPredictionError));
      requestId.publish(*suite);  // last: the id names a request whose keys are all written
      suite->synchronize();
    } catch (const std::exception&) {
      suite = nullptr;  // the request ends by the time-out, as without a suite
    }
  }
  // Posted after the suite is synchronized, so the app finds the request when it wakes. Without a
  // suite it is still posted, and the loop below runs to the time-out.
  notifications_.post(kRequestNotification);
  log("AI word prediction requested: prefix=" + chars(prefix) + ", context=" + chars(context), Level::info);

  const auto start = clock_.monotonicNow();
  while (true) {
    // The limit is tested before each sleep, so the suite is still read after the last one: with
    // exact 50 ms steps the 60th poll reads at 3.0 s, and only then does the wait end.
    if (std::chrono::duration<double>(clock_.monotonicNow() - start).count() >= maxWaitTime) {
      log("AI word prediction timeout", Level::warning);
      clearExchangeKeys(suite);
      throw AIWordPredictionError::timeout();
    }
    // Leaves the keys alone, because a newer request uses the same ones and clearing here could
    // wipe it.
    if (co_await cancelled()) throw boost::system::system_error(asio::error::operation_aborted);
    co_await clock_.sleepFor(kPollInterval);
    if (suite == nullptr) continue;

    std::optional<platform::Bytes> results;
    std::optional<std::string> error;
    bool processing = true;
    try {
      suite->synchronize();
      if (!requestId.isAnswered(*suite)) continue;  // no answer yet, or a late one to an older request
      results = suite->dataForKey(keyString(K::aiWordPredictionResults));
      error = suite->stringForKey(keyString(K::aiWordPredictionError));
      processing = suite->boolForKey(keyString(K::aiWordPredictionIsProcessing));
    } catch (const std::exception&) {
      continue;
    }
    // Results count before an error, and an error before the flag. Results that cannot be decoded
    // fall through: the loop polls on while the flag is true and ends with an empty list once it
    // is false.
    if (results) {
      if (auto words = decodeWords(*results)) {
        log("AI word prediction received: " + std::to_string(words->size()) + " predictions", Level::info);
        clearExchangeKeys(suite);
        co_return std::move(*words);
      }
    }
    if (error && !error->empty()) {
      log("AI word prediction error: " + *error, Level::error);
      clearExchangeKeys(suite);
      throw AIWordPredictionError::predictionFailed(*error);
    }
    if (!processing) {
      log("AI word prediction: no results", Level::info);
      clearExchangeKeys(suite);
      co_return std::vector<std::string>{};
    }
  }
}

}  // namespace orvale::keyboard
