/*
 * Answers a request for word completions that the keyboard has left as keys in shared defaults.
 * The keys are copied into locals and passed to predictWords, which calls the language model and
 * then writes either the words or an error message. The request id read at the start goes with the
 * answer, because the keyboard may replace or remove its request while the model call is awaited.
 * The result of that write decides whether the keyboard is notified. A successful call is put in
 * the history even when its answer came too late.
 */
#include "app/tethra/requests/WordPredictionService.h"

#include "core/protocols/FormattingProvider.h"
#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/tethra/requests/DirectLanguageModelRequests.h"
#include "core/Constants.h"
#include "core/models/TranscriptionRecord.h"
#include "core/protocols/FormattingProvider.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace K = Constants::Keys;

namespace {
std::string wordPredictionChars(std::string_view s) { return std::to_string(platform::text::characterCount(s)) + " chars"; }
// The separator goes in once out holds text, so "a" and "b" give one separator and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += separator;
    out += w;
  }
  return out;
}
}  // namespace

// deps_ is declared before answer_ and so is initialised first; answer_ must read from deps_,
// since the parameter has been moved from by then.
WordPredictionService::WordPredictionService(Dependencies deps)
    : deps_(std::move(deps)),
      answer_(deps_.sharedDefaults, keyString(K::aiWordPredictionRequestId), keyString(K::aiWordPredictionResultRequestId), deps_.log,
              std::string(kLogCategory)) {
  if (!deps_.clock) deps_.clock = &platform::Clock::system();
}

boost::asio::awaitable<void> WordPredictionService::answerWordPredictionRequest() {
  // "en" is set here as well as in the lambda, so the language has a value even if the lambda is
  // not run.
  std::string prefix, context, language = "en";
  std::optional<std::string> contextName, requestId;
  answer_.with([&](platform::UserDefaults& d) {
    // Comes before the reads because another process writes these keys.
    d.synchronize();
    prefix = d.stringForKey(keyString(K::aiWordPredictionPrefix)).value_or("");
    context = d.stringForKey(keyString(K::aiWordPredictionContext)).value_or("");
    language = d.stringForKey(keyString(K::aiWordPredictionLanguage)).value_or("en");
    contextName = d.stringForKey(keyString(K::aiWordPredictionContextName));
    requestId = d.stringForKey(keyString(K::aiWordPredictionRequestId));
  });
  // Typed text stays out of the log: only its length.
  answer_.log("AI word prediction: prefix " + wordPredictionChars(prefix) + ", context " + wordPredictionChars(context));
  co_await predictWords(std::move(prefix), std::move(context), std::move(language), std::move(contextName),
                        std::move(requestId));
}

// Stores the message and ends the processing state in one write, then posts the same notification
// as a success. The post follows the write so that the keyboard finds the message when it wakes.
void WordPredictionService::answerFailure(const std::optional<std::string>& requestId, const std::string& message) {
  const bool current = answer_.write(requestId, [&](platform::UserDefaults& d) {
    d.set(message, keyString(K::aiWordPredictionError));
    d.set(false, keyString(K::aiWordPredictionIsProcessing));
  });
  if (current) deps_.post(Constants::AIWordPredictionNotifications::predictionReady);
}

// Takes its strings by value, so they live in the coroutine's own frame while the model call is
// suspended.
boost::asio::awaitable<void> WordPredictionService::predictWords(std::string prefix, std::string context,
                                                                 std::string language,
                                                                 std::optional<std::string> contextName,
                                                                 std::optional<std::string> requestId) {
  const auto start = deps_.clock->now();
  const auto chosen = deps_.provider();
  // A service is enough by itself; without one, the configuration must be present and complete.
  // The dereferences of chosen.config below rely on this check.
  if (!chosen.service && (!chosen.config || !chosen.config->isConfigured())) {
    answer_.log("AI word prediction: No configured provider", LogEntry::LogLevel::error);
    answerFailure(requestId, chosen.unservedMessage(kNoProviderMessage));
    co_return;
  }
  std::vector<std::string> words;
  // An optional, not a plain string, so that an exception with an empty message still counts as a
  // failure.
  std::optional<std::string> failure;
  try {
    words = chosen.service ? co_await deps_.requests->requestWordCompletions(prefix, context, language, *chosen.service)
                           : co_await deps_.requests->requestWordCompletions(prefix, context, language, *chosen.config, chosen.kind);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    answer_.log("AI word prediction error: " + *failure, LogEntry::LogLevel::error);
    answerFailure(requestId, *failure);
    co_return;
  }
  platform::json::Json encoded = words;
  const std::string data = encoded.dump();
  const bool current = answer_.write(requestId, [&](platform::UserDefaults& d) {
    d.set(platform::Bytes(data.begin(), data.end()), keyString(K::aiWordPredictionResults));
    // Clears an error left by an earlier request, which would otherwise stand beside these
    // results.
    d.removeObject(keyString(K::aiWordPredictionError));
    d.set(false, keyString(K::aiWordPredictionIsProcessing));
  });
  answer_.log("AI word prediction: " + std::to_string(words.size()) + " results");
  const double duration = std::chrono::duration<double>(deps_.clock->now() - start).count();
  // Does not depend on current: the model has been called, so its cost counts even if the keyboard
  // has moved on.
  recordWordPrediction(prefix, context, words, chosen.kind,
                       chosen.service ? chosen.service->model() : DirectLanguageModelRequests::modelFor(*chosen.config, chosen.kind),
                       contextName, duration);
  if (current) deps_.post(Constants::AIWordPredictionNotifications::predictionReady);
}

void WordPredictionService::recordWordPrediction(const std::string& prefix, const std::string& context,
                                                 const std::vector<std::string>& words, AIProvider provider,
                                                 const std::string& model, const std::optional<std::string>& contextName,
                                                 double duration) {
  // An exception here is logged and stops here, so predictWords still goes on to notify the
  // keyboard.
  try {
    const auto tail = platform::text::suffix(context, DirectLanguageModelRequests::kWordContextCharacters);
    // Estimates four characters to a token and rounds down; an empty prefix and context still give
    // 200 / 4 = 50.
    const auto inputTokens = static_cast<std::int64_t>(
        (platform::text::characterCount(prefix) + platform::text::characterCount(tail) + kPromptOverheadCharacters) / 4);
    // Counts the words as newline-separated text; a lone "we" gives 2 / 4 = 0 tokens.
    const auto outputTokens = static_cast<std::int64_t>(platform::text::characterCount(joined(words, "\n")) / 4);
    const double cost = deps_.catalogue->llmCost(provider, model, inputTokens, outputTokens);
    const auto costs = CostBreakdown::make(0, cost, std::nullopt, inputTokens, outputTokens);
    auto r = TranscriptionRecord::languageModelResult("[" + prefix + "]", joined(words, ", "), provider,
                                                     deps_.clock->now(), duration, costs, TranscriptionSource::prediction);
    r.contextName = contextName;
    deps_.records->saveTranscription(r);
    answer_.log("AI word prediction cost: $" + platform::text::formatFixed(costs.total(), 6));
  } catch (const std::exception& e) {
    answer_.log(std::string("AI word prediction: history entry not saved: ") + e.what(), LogEntry::LogLevel::error);
  }
}

}  // namespace orvale
