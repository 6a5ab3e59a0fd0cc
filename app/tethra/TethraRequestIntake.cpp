/*
 * Takes the keyboard's AI requests, runs them on the executor and answers through the keyboard
 * channel. For an AI-process request the handler reads the suite and marks it as processing; a
 * coroutine then finds the context or Power Mode, asks the provider, translates if asked, saves
 * history and answers. Requests can overlap, so a counter shared by the handler and the answering
 * step keeps an older run from replacing a newer one's answer. Predictions run in bodies handed in
 * from outside, for which the provider choice and the prompt text are worked out here.
 */
#include "app/tethra/TethraRequestIntake.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "app/tethra/requests/DirectLanguageModelRequests.h"
#include "core/Constants.h"
#include "core/models/PromptContext.h"
#include "core/protocols/FormattingProvider.h"
#include "core/protocols/TranslationProvider.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

namespace orvale {

namespace AP = Constants::AIProcess;

namespace {

// Log lines carry this length instead of the user's text.
std::string charCount(std::string_view s) { return std::to_string(platform::text::characterCount(s)); }
// Ends in a blank line because the text to process is appended directly after it.
constexpr std::string_view kContextTail =
    "\n\nProcess the following text according to the instructions above. Return only the processed text without any "
    "explanation:\n\n";
constexpr std::string_view kAutocorrectInstruction =
    "\n\nIMPORTANT: Also fix any grammar and punctuation errors in the text, but preserve the original words and meaning.";

// The cast to unsigned char is required: toupper is undefined for negative values, which the bytes
// of UTF-8 text can be where char is signed. In the C locale those bytes pass through unchanged.
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The first match wins, so a stored context hides a preset with the same id. The result is a copy,
// which stays valid when the settings change later; an unknown id gives nullopt.
std::optional<ConversationContext> TethraRequestIntake::storedOrPresetContext(const SharedSettings& settings,
                                                                               const platform::UUID& id) {
  for (const auto& c : settings.contexts.get())
    if (c.id == id) return c;
  for (const auto& c : ConversationContext::presets())
    if (c.id == id) return c;
  return std::nullopt;
}

// The channel reference is taken from deps_, not from the moved-from parameter. This relies on
// deps_ being declared before channel_, since members are initialised in declaration order.
TethraRequestIntake::TethraRequestIntake(Dependencies deps) : deps_(std::move(deps)), channel_(*deps_.channel) {}

// --- AI processing of the field's text ---

void TethraRequestIntake::handleAIProcessRequest() {
  channel_.log("Received AI process request from keyboard");
  // Synchronise before reading, so that the values the keyboard has just written are the ones
  // picked up.
  channel_.synchronize();
  std::optional<std::string> text, contextId, powerModeId, translateTo;
  channel_.withDefaults([&](platform::UserDefaults& d) {
    text = d.stringForKey(keyString(AP::pendingText));
    contextId = d.stringForKey(keyString(AP::contextId));
    powerModeId = d.stringForKey(keyString(AP::powerModeId));
    // The keyboard sends these with a request that asks for translation.
    if (d.boolForKey(keyString(AP::translateEnabled))) translateTo = d.stringForKey(keyString(AP::targetLanguage)).value_or("");
  });
  // A missing or failing suite also ends here, because text then stays unset. The notification is
  // posted even when the error status could not be written, so the keyboard is not left waiting
  // for one.
  if (!text || text->empty()) {
    channel_.log("AI Process: No pending text", LogEntry::LogLevel::warning);
    channel_.withDefaults([](platform::UserDefaults& d) { d.set("error", keyString(AP::status)); });
    channel_.synchronize();
    channel_.post(AP::resultReady);
    return;
  }
  channel_.log("AI Process: Starting (text: " + charCount(*text) + " chars, context: " + contextId.value_or("none") + ")");
  // The status is set before the coroutine is spawned; set afterwards, it could replace the final
  // status of a run that ended quickly.
  channel_.withDefaults([](platform::UserDefaults& d) { d.set("processing", keyString(AP::status)); });
  channel_.synchronize();
  // Numbers the runs so that a late answer can be recognised: if run 1 is still waiting when a
  // second request makes the counter 2, run 1 no longer matches and its answer is dropped. The
  // older run is not cancelled.
  const int run = ++aiProcessRun_;
  boost::asio::co_spawn(deps_.executor, process(std::move(*text), contextId, powerModeId, translateTo, run),
                        boost::asio::detached);
}

// The parameters are taken by value because the coroutine outlives the handler whose locals they
// come from.
boost::asio::awaitable<void> TethraRequestIntake::process(std::string text, std::optional<std::string> contextId,
                                                           std::optional<std::string> powerModeId,
                                                           std::optional<std::string> translateTo, int run) {
  // Needs the intake to be owned by a shared_ptr. Otherwise this pointer is empty, counts as
  // expired after the provider's work, and the request ends without an answer.
  std::weak_ptr<TethraRequestIntake> weak = weak_from_this();
  auto& settings = *deps_.settings;
  const auto start = channel_.clock().now();

  std::optional<ConversationContext> context;
  std::optional<PowerMode> powerMode;
  // An id that does not parse is treated like one that is not found. The Power Mode is looked up
  // just when no context was found, so at most one of the two is set and the context wins when
  // both ids are valid.
  if (contextId)
    if (auto id = platform::UUID::parse(*contextId)) context = storedOrPresetContext(settings, *id);
  if (!context && powerModeId)
    if (auto id = platform::UUID::parse(*powerModeId))
      for (const auto& m : settings.powerModes.get())
        if (m.id == *id) {
          powerMode = m;
          break;
        }

  // With nothing to apply, the original text goes back as a completed answer, not as an error, and
  // no history record is made.
  if (!context && !powerMode && !translateTo) {
    channel_.log("AI Process: No context/power mode found, returning original", LogEntry::LogLevel::warning);
    answerAIProcess(run, text);
    co_return;
  }

  // Starting value for the provider in the history record. The processing step overwrites it with
  // the provider it really chose.
  AIProvider recorded = settings.providers().selectedPowerModeProvider.get();
  std::optional<std::string> failure;
  std::optional<Language> translatedTo;
  // Starting from the input lets a request for translation alone go through the same translation
  // step as processed text.
  std::string result = text;
  // Failures are kept as text and dealt with after the block, so that success and failure both
  // pass the check that the intake still exists. A translation that fails after successful
  // processing fails the whole request; the processed text is not returned.
  try {
    if (context) result = co_await aiProcessWithContext(text, *context, &recorded);
    else if (powerMode) result = co_await aiProcessWithPowerMode(text, *powerMode, &recorded);
    if (translateTo) {
      // Translation after the processing, by the provider chosen for translation; the
      // service detects the source language.
      const auto target = platform::fromRawValue<Language>(*translateTo);
      if (!target) throw std::runtime_error("No valid target language for translation");
      auto translator = deps_.providers->createTranslationProvider(settings.providers().translationProviderInUse());
      if (!translator) throw std::runtime_error("No translation provider configured");
      // With translation alone, the translator is the provider to record. After a processing step
      // the record keeps the processing provider, even though a second one did the translation.
      if (!context && !powerMode) recorded = settings.providers().translationProviderInUse();
      std::optional<Language> source;
      result = co_await translator->translate(result, source, *target);
      // Set after the await, so a record is marked as translated just when the translation
      // succeeded.
      translatedTo = target;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The intake may have been destroyed while a provider was working. The steps below use its
  // members, so the run then ends without history or answer.
  if (weak.expired()) co_return;
  if (failure) {
    channel_.log("AI Process: Error - " + *failure, LogEntry::LogLevel::error);
    answerAIProcess(run, std::nullopt);
    co_return;
  }
  // Covers the lookup, the processing and the translation together, since the start was taken
  // before all three.
  const double seconds = std::chrono::duration<double>(channel_.clock().now() - start).count();
  // Saved before the run number is checked: a superseded request did its work with the provider
  // and still gets its history record.
  saveAIProcessHistory(text, result, context, powerMode, recorded, seconds, translatedTo);
  answerAIProcess(run, result);
}

// Without a result the status becomes "error" and the result key keeps its earlier value, so a
// reader must look at the status first. A dropped answer posts no notification.
void TethraRequestIntake::answerAIProcess(int run, const std::optional<std::string>& result) {
  // A newer request owns the reply keys: an older answer never overwrites its.
  if (run != aiProcessRun_) {
    channel_.log("AI Process: superseded by a newer request, answer dropped");
    return;
  }
  channel_.withDefaults([&](platform::UserDefaults& d) {
    if (result) d.set(*result, keyString(AP::result));
    d.set(result ? "complete" : "error", keyString(AP::status));
  });
  channel_.synchronize();
  channel_.post(AP::resultReady);
  if (result) channel_.log("AI Process: Complete (" + charCount(*result) + " chars)");
}

// The provider is reported through `used` before the request is awaited, so it is set even if
// formatting then throws. It is left untouched when no provider can be chosen.
boost::asio::awaitable<std::string> TethraRequestIntake::aiProcessWithContext(std::string text, ConversationContext context,
                                                                               AIProvider* used) {
  auto& settings = *deps_.settings;
  auto formatter = deps_.providers->chooseFormattingProvider(ProviderUsageCategory::formatting, std::nullopt, context).service;
  if (!formatter) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  if (used) *used = formatter->providerId();
  const auto prompt = PromptContext::from(context, std::nullopt, settings.memory().globalMemory.get(), settings.vocabularyEntries(), {});
  // A context that yields no formatting prompt still gives a usable request: the prompt is then
  // the general processing instruction followed by the text. The text is also passed to format as
  // its own argument.
  std::optional<std::string> customPrompt = prompt.buildFormattingPrompt().value_or("") + std::string(kContextTail) + text;
  co_return co_await formatter->format(text, FormattingMode::raw, customPrompt);
}

boost::asio::awaitable<std::string> TethraRequestIntake::aiProcessWithPowerMode(std::string text, PowerMode powerMode,
                                                                                 AIProvider* used) {
  auto& settings = *deps_.settings;
  auto formatter =
      deps_.providers->chooseFormattingProvider(ProviderUsageCategory::powerMode, powerMode.providerOverride, settings.activeContext()).service;
  if (!formatter) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  if (used) *used = formatter->providerId();
  std::string prompt = powerMode.instruction;
  // Comes between the mode's own instruction and the text, so that the text stays last in the
  // prompt.
  if (powerMode.aiAutocorrectEnabled) prompt += kAutocorrectInstruction;
  prompt += "\n\nProcess the following text:\n\n" + text;
  std::optional<std::string> customPrompt = prompt;
  co_return co_await formatter->format(text, FormattingMode::raw, customPrompt);
}

// The cost is an estimate from the provider's default model and the visible text; the instructions
// sent along are not counted. A std::exception raised here is logged and goes no further, since
// process calls this before answering and a failed save must not cost the user the result.
void TethraRequestIntake::saveAIProcessHistory(const std::string& input, const std::string& result,
                                                const std::optional<ConversationContext>& context,
                                                const std::optional<PowerMode>& powerMode, AIProvider provider,
                                                double processingSeconds, std::optional<Language> translatedTo) {
  try {
    // Estimates one token for four characters, rounded down: 10 characters count as 2 tokens and 3
    // characters as 0.
    const auto inputTokens = static_cast<std::int64_t>(platform::text::characterCount(input) / 4);
    const auto outputTokens = static_cast<std::int64_t>(platform::text::characterCount(result) / 4);
    const double cost =
        deps_.catalogue->llmCost(provider, defaultLLMModel(provider).value_or("unknown"), inputTokens, outputTokens);
    auto costs = CostBreakdown::make(0, cost, std::nullopt, inputTokens, outputTokens);
    auto r = TranscriptionRecord::languageModelResult(input, result, provider, channel_.clock().now(), processingSeconds,
                                                     costs, TranscriptionSource::keyboardAI);
    // Both fields come from the same optional, so the flag and the language cannot disagree.
    r.translated = translatedTo.has_value();
    r.targetLanguage = translatedTo;
    if (powerMode) {
      r.powerModeId = powerMode->id;
      r.powerModeName = powerMode->name;
    }
    if (context) {
      r.contextId = context->id;
      r.contextName = context->name;
      r.contextIcon = context->icon;
    }
    deps_.records->saveTranscription(r);
    char amount[32];
    // Four decimals keep small costs visible: 0.00123 is logged as 0.0012.
    std::snprintf(amount, sizeof amount, "%.4f", costs.total());
    channel_.log(std::string("AI Process: History entry saved (cost: $") + amount + ")");
  } catch (const std::exception& e) {
    channel_.log(std::string("AI Process: History entry not saved: ") + e.what(), LogEntry::LogLevel::error);
  }
}

// --- Predictions ---

void TethraRequestIntake::handleSentencePredictionRequest() {
  channel_.log("Received sentence prediction request from keyboard");
  if (!deps_.session.isActive()) {
    channel_.log("Starting background session for sentence prediction");
    deps_.session.startInBackground();  // the prediction runs whether or not it started
  }
  // Checked after the session start, so a session may be started even when there is no body to
  // run. The overlay is dismissed here because no body will do it.
  if (!deps_.prediction) {
    channel_.log("Sentence prediction is not available", LogEntry::LogLevel::warning);
    deps_.session.dismissOverlay();
    return;
  }
  // The body lets the overlay go itself once its answer is announced; one that fails cannot.
  std::weak_ptr<TethraRequestIntake> weak = weak_from_this();
  // The handler holds a weak pointer, so a running prediction does not keep the intake alive. If
  // the intake is gone when the body fails, there is nothing left to dismiss through.
  boost::asio::co_spawn(deps_.executor, deps_.prediction(), [weak](std::exception_ptr failure) {
    if (!failure) return;
    if (auto self = weak.lock()) self->deps_.session.dismissOverlay();
  });
}

// A coroutine lambda's captures live in the stored function object, so a body that uses captures
// must not be replaced while a call to it is still running.
void TethraRequestIntake::setPredictionBodies(Body prediction, Body wordPrediction) {
  deps_.prediction = std::move(prediction);
  deps_.wordPrediction = std::move(wordPrediction);
}

void TethraRequestIntake::handleWordPredictionRequest() {
  channel_.log("Received AI word prediction request from keyboard", "AIPrediction", LogEntry::LogLevel::info);
  // Unlike a sentence prediction, this starts no session and touches no overlay, and nothing here
  // observes how the body ends.
  if (deps_.wordPrediction) boost::asio::co_spawn(deps_.executor, deps_.wordPrediction(), boost::asio::detached);
}

// Has three outcomes: no service, with the selected provider's kind and perhaps a notice; a kind
// that is asked directly, with `service` null; or a kind asked through its service, which is
// returned. A null `service` therefore does not by itself mean that nothing can serve.
TethraRequestIntake::PredictionProvider TethraRequestIntake::resolvePredictionProvider(
    const std::optional<ConversationContext>& context) const {
  auto& settings = *deps_.settings;
  const auto chosen = deps_.providers->chooseFormattingProvider(ProviderUsageCategory::powerMode, std::nullopt,
                                                                context ? context : settings.activeContext());
  if (!chosen.service) return {std::nullopt, settings.providers().selectedPowerModeProvider.get(), nullptr, chosen.notice};
  const AIProvider kind = chosen.service->providerId();
  // This is a local copy, so putting the chosen model into it does not change the stored settings.
  // It may be empty even though a service was found.
  auto config = settings.providers().getAIProviderConfig(kind);
  // The model the choice names; without one, the one the provider is set up with.
  if (config && chosen.selection && chosen.selection->model) config->powerModeModel = chosen.selection->model;
  if (!DirectLanguageModelRequests::speaksTo(kind)) return {config, kind, chosen.service, std::nullopt};
  return {config, kind, nullptr, std::nullopt};
}

// The advice is added after a single space, so the notice has to be a complete sentence with its
// own full stop.
std::string TethraRequestIntake::PredictionProvider::unservedMessage(std::string_view noProvider) const {
  if (!notice) return std::string(noProvider);
  return *notice + " Choose another provider for Power Mode in the Orvale app, under Settings \u203A Transcription & AI.";
}

// A null suite is accepted and ignored. The values are set but not synchronised, which is left to
// the caller.
void TethraRequestIntake::clearSentencePredictionFlags(platform::UserDefaults* defaults) {
  if (!defaults) return;
  namespace SP = Constants::SentencePrediction;
  defaults->set("", keyString(SP::error));
  defaults->set(false, keyString(SP::isProcessing));
}

void TethraRequestIntake::sentencePredictionReturned(bool opened) {
  if (!opened) channel_.log("Sentence prediction: Failed to open source app", LogEntry::LogLevel::warning);
}

// The prompt is put together as background, current text, screen content and task. Quick actions
// decide the task first, with one labelled line per action; otherwise four plain sentences are
// asked for, tied to the screen content if there is some. Empty parts leave no heading behind.
std::string TethraRequestIntake::buildSentencePredictionPrompt(const std::string& typedText,
                                                                const std::string& userInformation,
                                                                const std::string& contextMemory,
                                                                const std::string& contextName,
                                                                const std::optional<std::string>& screenContent,
                                                                const std::vector<QuickAction>& quickActions) {
  std::string prefix;
  if (!userInformation.empty()) prefix += "User information:\n" + userInformation + "\n\n";
  // Needs both name and memory: a name without memory tells the model nothing, and memory without
  // a name is left out too.
  if (!contextName.empty() && !contextMemory.empty()) prefix += "Context (" + contextName + "):\n" + contextMemory + "\n\n";
  const std::string current =
      typedText.empty() ? std::string("The user is starting a new message.") : "Current text: \"" + typedText + "\"";
  std::string screen;
  if (screenContent && !screenContent->empty()) {
    std::string shown = *screenContent;
    // The limit counts characters, not bytes, so multibyte text is not cut inside a character. A
    // text of exactly 1500 stays whole; one of 1600 becomes its first 1500 followed by "...".
    if (platform::text::characterCount(shown) > kScreenContentLimit)
      shown = std::string(platform::text::prefix(shown, kScreenContentLimit)) + "...";
    screen = "\nCRITICAL: The user is currently looking at the following content on their screen:\n---\n" + shown +
             "\n---\n\nYour predictions MUST be directly relevant to what the user is looking at.";
  }

  if (!quickActions.empty()) {
    std::string actionLines, formatLines;
    for (const auto& a : quickActions) {
      // The same label heads the action's instruction and its line in the answer format, which
      // ties each answer to its action. A raw value "reply" would give ACTION_REPLY.
      const std::string name = "ACTION_" + upper(platform::rawValue(a.type));
      // The break goes before every line but the first, so the list has no trailing blank line.
      if (!actionLines.empty()) actionLines += "\n";
      actionLines += name + ": " + a.effectivePrompt();
      if (!formatLines.empty()) formatLines += "\n";
      formatLines += name + ": [your " + lower(a.label) + " continuation]";
    }
    std::string instruction;
    if (!typedText.empty()) {
      // Blanks and tabs around the text do not count; a line break does.
      const auto first = typedText.find_first_not_of(" \t\v\f");
      const auto last = typedText.find_last_not_of(" \t\v\f");
      // Text made up of blanks alone has no first character to find; the empty view avoids calling
      // substr with npos, which would throw.
      const std::string_view core =
          first == std::string::npos ? std::string_view() : std::string_view(typedText).substr(first, last - first + 1);
      // "Hello. " trims to "Hello." and asks for a capital, while "How are" ends in a letter and
      // asks for lowercase. Blanks alone count as a new sentence. "Hi." followed by a line break
      // asks for lowercase, because the break is kept and is then the last character.
      const bool capital = core.empty() || core.ends_with('.') || core.ends_with('!') || core.ends_with('?');
      instruction = "The user has started typing: \"" + typedText +
                    "\"\n\nCRITICAL: You are completing the user's UNFINISHED sentence/message.\nThe result of \"" + typedText +
                    "\" + your continuation must form a complete, grammatically correct sentence.\nDo NOT respond to what "
                    "they typed. Do NOT write a reply. COMPLETE their sentence.\nDo NOT wrap your response in "
                    "quotes.\n\nCAPITALIZATION: " +
                    (capital ? std::string("Start with a CAPITAL letter (new sentence).")
                             : std::string("Start with a LOWERCASE letter (continuing mid-sentence).")) +
                    "\n\nExamples of CORRECT completions:\n- User typed: \"How are\" \u2192 \"you doing today?\"\n- User "
                    "typed: \"I wanted to ask if\" \u2192 \"you're free this weekend?\"\n- User typed: \"Let me know when\" "
                    "\u2192 \"you have a moment to chat.\"\n\nExamples of WRONG responses (these respond TO the text instead "
                    "of completing it):\n- User typed: \"How are\" \u2192 \"I'm doing great!\" (WRONG - this answers the "
                    "question)\n- User typed: \"I wanted to\" \u2192 \"Sure, go ahead!\" (WRONG - this is a reply)\n\nYour "
                    "continuations must:\n1. COMPLETE the user's unfinished sentence grammatically\n2. The combined text "
                    "must make sense as one message\n3. Use correct capitalization\n4. Match the action type's tone\n5. Be "
                    "under 12 words\n6. NOT be wrapped in quotes";
    } else {
      instruction =
          "The user is starting a new message. Generate a complete sentence for each action type.\nEach response should "
          "be concise (under 20 words).";
    }
    // Screen content is still included here; quick actions replace just the four-sentence task
    // that would otherwise follow it.
    return prefix + current + screen + "\n\n" + instruction +
           "\n\nGenerate ONE response for each of the following action types:\n" + actionLines +
           "\n\nFormat your response EXACTLY like this (one line per action type):\n" + formatLines +
           "\n\nRespond ONLY with the formatted responses, nothing else.";
  }
  if (!screen.empty())
    return prefix + current + screen +
           "\n\nGenerate exactly 4 natural sentences the user might want to type. Each sentence should:\n1. Be DIRECTLY "
           "related to the screen content they're viewing\n2. Be a complete, ready-to-send message\n3. Be concise (under "
           "20 words)\n4. Offer a varied approach (question, statement, acknowledgment, etc.)\n\nRespond with exactly 4 "
           "sentences, one per line, no numbering or bullets.";
  return prefix + current +
         "\n\nGenerate exactly 4 natural sentence completions or responses the user might want to send next. Each should "
         "be a complete, standalone sentence that continues naturally from the context.\n\nRules:\n- Make sentences "
         "varied in tone and approach\n- Keep sentences concise (under 20 words each)\n- Make them contextually "
         "appropriate\n- If starting fresh, provide common greeting/opener options\n\nRespond with exactly 4 sentences, "
         "one per line, no numbering or bullets.";
}

}  // namespace orvale
