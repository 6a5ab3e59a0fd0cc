/*
 * Turns one keyboard request into free sentences or quick suggestions. The request's keys are read
 * first, then one coroutine checks the context, picks quick actions, takes screen text, builds the
 * prompt, asks the model and writes the outcome. Outcomes are written through `answer_` with the
 * request's id, and the flag that comes back decides whether the outcome is announced, so a run
 * overtaken by a newer request stays quiet. A history record is made only after a successful
 * reply, between writing the answer and announcing it.
 */
#include "app/tethra/requests/SentencePredictionService.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/tethra/TethraRequestIntake.h"
#include "app/tethra/requests/DirectLanguageModelRequests.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/Constants.h"
#include "core/models/TranscriptionRecord.h"
#include "core/protocols/FormattingProvider.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"

#include <algorithm>

namespace orvale {

namespace SP = Constants::SentencePrediction;
using LogLevel = LogEntry::LogLevel;

namespace {

std::string chars(std::string_view s) { return std::to_string(platform::text::characterCount(s)) + " chars"; }

// The newline goes in only once `out` holds text, so none leads or trails: "A" and "B" give
// "A\nB", and an empty list gives an empty string.
std::string joinedSentences(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because `std::toupper` is undefined for negative values,
  // which non-ASCII bytes are where char is signed.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Takes a whole character, not a byte, since a curly quote is three bytes in UTF-8. Straight
// quotes count as opening and closing alike, and nothing requires the two ends to be of the same
// kind.
bool isOpeningQuote(std::string_view c) { return c == "\"" || c == "'" || c == "\u201C" || c == "\u2018"; }
bool isClosingQuote(std::string_view c) { return c == "\"" || c == "'" || c == "\u201D" || c == "\u2019"; }

platform::Bytes bytesOf(const platform::json::Json& j) {
  const std::string s = j.dump();
  return platform::Bytes(s.begin(), s.end());
}

}  // namespace

// `answer_` is built from `deps_`, as the parameter has been moved from by then. This relies on
// `deps_` being declared before `answer_` in the class, because members are initialised in
// declaration order.
SentencePredictionService::SentencePredictionService(Dependencies deps)
    : deps_(std::move(deps)),
      answer_(deps_.sharedDefaults, keyString(SP::requestId), keyString(SP::resultRequestId), deps_.log, std::string(kLogCategory)) {
  // Only the clock and the screen capture get a default. `settings`, `requests`, `records` and
  // `catalogue` are used without a null check, so the caller must set them and keep them alive as
  // long as the service.
  if (!deps_.clock) deps_.clock = &platform::Clock::system();
  if (!deps_.screenCapture) deps_.screenCapture = &ContextCaptureManager::shared();
}

boost::asio::awaitable<void> SentencePredictionService::processSentencePredictionRequest() {
  std::string context;
  std::optional<std::string> name, id, requestId;
  // All four keys are read before the coroutine first suspends, so a later request that overwrites
  // them cannot mix into this run.
  answer_.with([&](platform::UserDefaults& d) {
    d.synchronize();
    context = d.stringForKey(keyString(SP::context)).value_or("");
    name = d.stringForKey(keyString(SP::activeContextName));
    id = d.stringForKey(keyString(SP::activeContextId));
    requestId = d.stringForKey(keyString(SP::requestId));
  });
  // What the user typed stays out of the log: only its length.
  answer_.log("Sentence prediction: context=" + chars(context) + ", activeContext=" + name.value_or("none"));
  co_await generateSentencePredictions(std::move(context), std::move(name), std::move(id), std::move(requestId));
}

// `current` is the flag returned by the write of the outcome, so the write has to come first. The
// keyboard is told before `finished` runs; `post` must be set, while `finished` may be empty.
void SentencePredictionService::announce(bool current) {
  if (!current) return;  // the newer request's answer announces itself
  deps_.post(Constants::TethraNotifications::sentencePredictionReady);
  if (deps_.finished) deps_.finished();
}

boost::asio::awaitable<void> SentencePredictionService::generateSentencePredictions(
    std::string typingContext, std::optional<std::string> activeContextName, std::optional<std::string> activeContextId,
    std::optional<std::string> requestId) {
  auto& settings = *deps_.settings;
  const std::string globalMemory = settings.memory().globalMemory.get().value_or("");

  // With no id, an id that is not a UUID, or one that matches nothing, `context` stays empty: the
  // run goes on without a gate or context memory, though the name sent with the request still
  // reaches the prompt.
  std::optional<ConversationContext> context;
  if (activeContextId)
    if (auto uuid = platform::UUID::parse(*activeContextId))
      context = TethraRequestIntake::storedOrPresetContext(settings, *uuid);

  // Checked before screen capture and the model call, so a context with predictions switched off
  // costs neither the wait nor a request.
  if (context && !context->sentencePredictionSettings.enabled) {
    answer_.log("Sentence prediction: Disabled for context '" + context->name + "'");
    announce(answer_.write(requestId, [](platform::UserDefaults& d) { TethraRequestIntake::clearSentencePredictionFlags(&d); }));
    co_return;
  }

  settings.refreshQuickActionsFromiCloud();

  std::vector<QuickAction> actions;
  // A context's own list wins as soon as it is present, even if it is empty or wholly disabled.
  // `actions` then stays empty, the global list is not consulted, and the model is asked for free
  // sentences.
  if (context && context->sentencePredictionSettings.quickActions) {
    for (const auto& a : *context->sentencePredictionSettings.quickActions)
      if (a.isEnabled) actions.push_back(a);
    // Suggestions are later parsed and stored in this order. The stable sort keeps actions with
    // equal `order` as they stood in the list.
    std::stable_sort(actions.begin(), actions.end(), [](const QuickAction& a, const QuickAction& b) { return a.order < b.order; });
    answer_.log("Sentence prediction: Using " + std::to_string(actions.size()) + " context-specific Quick Actions");
  } else if (settings.quickSuggestionsEnabled.get()) {
    actions = settings.enabledQuickActions();
    answer_.log("Sentence prediction: Using " + std::to_string(actions.size()) + " global Quick Actions");
  } else {
    answer_.log("Sentence prediction: Quick Suggestions disabled globally");
  }
  for (const auto& a : actions)
    answer_.log("  - " + std::string(platform::rawValue(a.type)) + ": " + a.label + " (enabled: " + (a.isEnabled ? "true" : "false") + ")");

  std::optional<std::string> screenText;
  if (settings.contextCaptureEnabled.get()) {
    if (deps_.screenCapture->isCapturing.get()) {
      answer_.log("Sentence prediction: Requesting fresh screen context...");
      // The run suspends here, so a newer request may arrive meanwhile. Missing text does not stop
      // the run; the prompt is built without it.
      screenText = co_await deps_.screenCapture->requestFreshContext(kScreenContextTimeoutSeconds);
      if (screenText) answer_.log("Sentence prediction: Got screen context (" + chars(*screenText) + ")");
      else answer_.log("Sentence prediction: No screen context available", LogLevel::warning);
    } else {
      answer_.log("Sentence prediction: Context capture enabled but not active");
    }
  }

  const std::string prompt = TethraRequestIntake::buildSentencePredictionPrompt(
      typingContext, globalMemory, context ? context->contextMemory.value_or("") : std::string(),
      activeContextName.value_or(""), screenText, actions);

  const auto chosen = deps_.provider(context);
  const AIProvider provider = chosen.kind;
  const auto& config = chosen.config;
  // Either a service or a configuration is enough to ask. Past this check `*config` may be
  // dereferenced wherever `chosen.service` is empty, which the calls and the price model below
  // rely on.
  if (!config && !chosen.service) {
    answer_.log("Sentence prediction: No provider configured", LogLevel::error);
    announce(answer_.write(requestId, [&](platform::UserDefaults& d) {
      d.set(chosen.unservedMessage(kNoProviderMessage), keyString(SP::error));
      d.set(false, keyString(SP::isProcessing));
    }));
    co_return;
  }

  // Taken after the wait for screen text, so the recorded duration covers the model call and the
  // parsing of its reply alone.
  const auto start = deps_.clock->now();
  std::vector<std::string> sentences;
  // Set only when quick actions were asked for. Set but empty means the reply held no usable
  // marker, which still counts as success.
  std::optional<std::vector<QuickSuggestion>> suggestions;
  std::optional<std::string> failure;
  try {
    // A copy is given away because `prompt` is needed again for the history record.
    std::string userPrompt = prompt;
    if (!actions.empty()) {
      const std::string reply =
          chosen.service ? co_await deps_.requests->requestQuickSuggestionText(std::move(userPrompt), *chosen.service)
                         : co_await deps_.requests->requestQuickSuggestionText(std::move(userPrompt), *config, provider);
      answer_.log("Sentence prediction: Raw response (" + chars(reply) + ")");
      suggestions = parseQuickSuggestions(reply, actions);
      // The texts are mirrored into `sentences`, so the results key, the word count and the
      // history are filled the same way in both styles.
      for (const auto& s : *suggestions) sentences.push_back(s.text);
      answer_.log("Sentence prediction: Parsed " + std::to_string(suggestions->size()) + "/" + std::to_string(actions.size()) +
                  " QuickSuggestions");
      for (std::size_t i = 0; i < suggestions->size(); ++i)
        answer_.log("  [" + std::to_string(i) + "] " + std::string(platform::rawValue((*suggestions)[i].type)) + ": " +
                    chars((*suggestions)[i].text));
    } else {
      sentences = chosen.service ? co_await deps_.requests->requestSentencePredictions(std::move(userPrompt), *chosen.service)
                                 : co_await deps_.requests->requestSentencePredictions(std::move(userPrompt), *config, provider);
    }
  } catch (const std::exception& e) {
    // The message is copied because the exception object ends with the handler; the failure is
    // answered after the try block.
    failure = e.what();
  }
  if (failure) {
    answer_.log("Sentence prediction error: " + *failure, LogLevel::error);
    announce(answer_.write(requestId, [&](platform::UserDefaults& d) {
      d.set(*failure, keyString(SP::error));
      d.set(false, keyString(SP::isProcessing));
    }));
    co_return;
  }

  const double duration = std::chrono::duration<double>(deps_.clock->now() - start).count();
  const bool current = answer_.write(requestId, [&](platform::UserDefaults& d) {
    if (suggestions) {
      platform::json::Json list = platform::json::Json::array();
      for (const auto& s : *suggestions) list.push_back(s.toJSON());
      d.set(bytesOf(list), keyString(SP::quickSuggestions));
    } else {
      // Without this, suggestions from an earlier request would sit beside the new sentences.
      d.removeObject(keyString(SP::quickSuggestions));
    }
    d.set(bytesOf(platform::json::Json(sentences)), keyString(SP::results));
    d.removeObject(keyString(SP::error));
    d.set(false, keyString(SP::isProcessing));
  });
  answer_.log("Sentence prediction: Generated " + std::to_string(sentences.size()) + " predictions");
  // Runs whatever `current` says, so a reply that came too late for the keyboard still enters the
  // history with its estimated cost.
  recordPrediction(typingContext, prompt, sentences, provider,
                   chosen.service ? chosen.service->model() : DirectLanguageModelRequests::modelFor(*config, provider),
                   activeContextName, duration);
  announce(current);
}

void SentencePredictionService::recordPrediction(const std::string& typingContext, const std::string& prompt,
                                                 const std::vector<std::string>& sentences, AIProvider provider,
                                                 const std::optional<std::string>& priceModel,
                                                 const std::optional<std::string>& activeContextName, double duration) {
  // The answer is already written by now, so a failure to record is logged and swallowed and the
  // announcement can still follow.
  try {
    const std::string answerText = joinedSentences(sentences);
    // Estimates one token per four characters, rounded down: 400 characters give 100 tokens, and 3
    // give none.
    const auto inputTokens = static_cast<std::int64_t>(platform::text::characterCount(prompt) / 4);
    const auto outputTokens = static_cast<std::int64_t>(platform::text::characterCount(answerText) / 4);
    // The price model falls back in two steps: the provider's default model, then the fixed
    // fallback name.
    const std::string model = priceModel.value_or(defaultLLMModel(provider).value_or(std::string(kFallbackPriceModel)));
    const double cost = deps_.catalogue->llmCost(provider, model, inputTokens, outputTokens);
    std::int64_t words = 0;
    for (const auto& s : sentences) words += CostBreakdown::countWords(s);

    CostBreakdown costs;
    costs.predictionCost = cost;
    costs.inputTokens = inputTokens;
    costs.outputTokens = outputTokens;
    costs.wordCount = words;
    auto r = TranscriptionRecord::languageModelResult(typingContext, answerText, provider, deps_.clock->now(), duration,
                                                     costs, TranscriptionSource::prediction);
    r.contextName = activeContextName;
    r.sentencePredictionContext = SentencePredictionContext{typingContext, prompt, sentences, activeContextName};
    // Saved first, so the app-group sync and whoever reacts to the trigger find a history that
    // already holds this record.
    deps_.records->saveTranscription(r);
    deps_.settings->syncRecentHistoryToAppGroup();
    deps_.settings->transcriptionHistoryUpdateTrigger = deps_.clock->now();
    answer_.log("Sentence prediction: Saved to history (cost: $" + platform::text::formatFixed(cost, 6) + ")");
  } catch (const std::exception& e) {
    answer_.log(std::string("Sentence prediction: history entry not saved: ") + e.what(), LogLevel::error);
  }
}

std::vector<QuickSuggestion> SentencePredictionService::parseQuickSuggestions(std::string_view reply,
                                                                            const std::vector<QuickAction>& quickActions) {
  std::vector<QuickSuggestion> out;
  for (const auto& action : quickActions) {
    const std::string marker = "ACTION_" + asciiUpper(platform::rawValue(action.type)) + ":";
    // Each search starts at the beginning of the reply, so the order of markers there does not
    // matter, and two actions of one type both receive the text of the first marker.
    auto found = platform::text::findIgnoringCase(reply, marker);
    if (!found) continue;
    std::string_view rest = reply.substr(found->end);
    // A text runs to the next "ACTION_" in any letter case, or to the end of the reply.
    if (auto next = platform::text::findIgnoringCase(rest, "ACTION_")) rest = rest.substr(0, next->begin);
    std::string_view text = platform::text::trimWhitespaceAndNewlines(rest);
    const auto characters = platform::text::characters(text);
    // At least two characters are needed, or a lone straight quote would count as both ends.
    if (characters.size() > 1 && isOpeningQuote(characters.front()) && isClosingQuote(characters.back())) {
      // Cuts by byte sizes, not character counts: “Sounds great!” in curly quotes is 3 + 13 + 3
      // bytes, so 13 bytes are kept from offset 3. The second trim drops spaces that stood inside
      // the quotes.
      text = text.substr(characters.front().size(), text.size() - characters.front().size() - characters.back().size());
      text = platform::text::trimWhitespaceAndNewlines(text);
    }
    // Actions without text are left out, so the result can be shorter than `quickActions`.
    if (text.empty()) continue;
    out.push_back(QuickSuggestion::make(platform::UUID::random(), action.type, std::string(text), action.label));
  }
  return out;
}

}  // namespace orvale
