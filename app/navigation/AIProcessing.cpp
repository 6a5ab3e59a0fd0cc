#include "app/navigation/AIProcessing.h"

#include "app/dictation/ProviderFactory.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "core/models/PromptContext.h"
#include "core/models/TranscriptionError.h"
#include "core/protocols/FormattingProvider.h"
#include "core/protocols/TranslationProvider.h"
#include "platform/text/Text.h"
#include "platform/UUID.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

namespace asio = boost::asio;
namespace AP = Constants::AIProcess;
using Level = LogEntry::LogLevel;

namespace {
std::string characterCountText(const std::string& text) { return std::to_string(platform::text::characterCount(text)); }

std::string trimmedScheme(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}
}  // namespace

std::shared_ptr<AIProcessing> AIProcessing::create(Dependencies deps) {
  return std::shared_ptr<AIProcessing>(new AIProcessing(std::move(deps)));
}

AIProcessing::AIProcessing(Dependencies deps) : deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = &platform::Clock::system();
  if (!deps_.log) deps_.log = [](std::string, std::string, Level) {};
}

void AIProcessing::log(const std::string& message, Level level) const { deps_.log(message, "AI", level); }

void AIProcessing::handleAIProcessURL() {
  platform::UserDefaults* d = deps_.appGroup.get();
  std::optional<std::string> text;
  if (d) {
    try {
      text = d->stringForKey(std::string(AP::pendingText));
    } catch (const std::exception&) {
      text.reset();
    }
  }
  if (!text || text->empty()) {
    log("AI Process: No pending text", Level::warning);
    return;
  }
  Request r;
  r.text = *text;
  // Each key the request leaves is read and removed in one step, so a value the keyboard
  // writes meanwhile belongs to its next request and is not lost.
  auto take = [d](std::string_view key) {
    std::optional<platform::PropertyListValue> taken;
    try {
      d->update(std::string(key), [&taken](std::optional<platform::PropertyListValue> value) {
        taken = std::move(value);
        return std::optional<platform::PropertyListValue>();
      });
    } catch (const std::exception&) {
      taken.reset();
    }
    return taken;
  };
  auto asString = [](const std::optional<platform::PropertyListValue>& v) -> std::optional<std::string> {
    return v && v->isString() ? std::optional(*v->asString()) : std::nullopt;
  };
  auto asBool = [](const std::optional<platform::PropertyListValue>& v) {
    return v && v->isBool() && *v->asBool();
  };
  try {
    r.contextId = d->stringForKey(std::string(AP::contextId));
    r.powerModeId = d->stringForKey(std::string(AP::powerModeId));
  } catch (const std::exception&) {
  }
  take(AP::startTethraWithProcess);
  r.autoReturn = asBool(take(AP::autoReturnRequested));
  r.sourceAppURLScheme = asString(take(AP::sourceAppURLScheme));
  r.translateEnabled = asBool(take(AP::translateEnabled));
  if (auto raw = asString(take(AP::targetLanguage))) r.targetLanguage = platform::fromRawValue<Language>(*raw);
  d->synchronize();

  std::string translation;
  if (r.translateEnabled)
    translation = ", translate to " + (r.targetLanguage ? std::string(displayName(*r.targetLanguage)) : std::string("unknown"));
  log("AI Process: Starting (text: " + characterCountText(r.text) + " chars" + translation + ", autoReturn: " +
      (r.autoReturn ? "true" : "false") + ")");
  try {
    d->set(platform::PropertyListValue(std::string("processing")), std::string(AP::status));
  } catch (const std::exception&) {
  }
  d->synchronize();
  const int run = ++run_;
  asio::co_spawn(deps_.executor, runAIProcess(std::move(r), run), asio::detached);
}

asio::awaitable<void> AIProcessing::runAIProcess(Request r, int run) {
  auto self = shared_from_this();
  SharedSettings& settings = *deps_.settings;
  std::optional<ConversationContext> context;
  std::optional<PowerMode> powerMode;
  if (r.contextId)
    if (auto id = platform::UUID::parse(*r.contextId))
      for (const auto& c : settings.contexts.get())
        if (c.id == *id) {
          context = c;
          break;
        }
  if (!context && r.powerModeId)
    if (auto id = platform::UUID::parse(*r.powerModeId))
      for (const auto& m : settings.powerModes.get())
        if (m.id == *id) {
          powerMode = m;
          break;
        }
  std::string result = r.text;
  std::optional<std::string> failure;
  try {
    if (context) result = co_await processWithContext(r.text, *context);
    else if (powerMode) result = co_await deps_.processWithPowerMode(r.text, *powerMode);
    if (r.translateEnabled && r.targetLanguage) {
      log("AI Process: Translating to " + std::string(displayName(*r.targetLanguage)));
      result = co_await translateAIResult(result, *r.targetLanguage);
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A newer request owns the keys now.
  if (run != run_) co_return;
  if (failure) {
    log("AI Process: Error - " + *failure, Level::error);
    publish(std::nullopt);
  } else {
    publish(result);
    log("AI Process: Complete (" + characterCountText(result) + " chars)");
  }
  if (r.autoReturn) co_await autoReturnAfterAIProcess(r.sourceAppURLScheme);
}

void AIProcessing::publish(const std::optional<std::string>& result) {
  if (auto* d = deps_.appGroup.get()) {
    try {
      if (result) d->set(platform::PropertyListValue(*result), std::string(AP::result));
      d->set(platform::PropertyListValue(std::string(result ? "complete" : "error")), std::string(AP::status));
    } catch (const std::exception&) {
    }
    d->synchronize();
  }
  if (deps_.postResultReady) deps_.postResultReady();
}

asio::awaitable<std::string> AIProcessing::processWithContext(std::string text, ConversationContext context) {
  SharedSettings& settings = *deps_.settings;
  // A context's instructions are formatting in that context; a choice passed over is logged.
  auto formatter = deps_.providers->chooseFormattingProvider(ProviderUsageCategory::formatting, std::nullopt, context).service;
  if (!formatter) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  std::optional<std::string> prompt =
      PromptContext::from(context, std::nullopt, settings.memory().globalMemory.get(), settings.vocabularyEntries(), {})
          .buildFormattingPrompt();
  co_return co_await formatter->format(std::move(text), FormattingMode::raw, prompt);
}

asio::awaitable<std::string> AIProcessing::translateAIResult(std::string text, Language target) {
  SharedSettings& settings = *deps_.settings;
  auto translator = deps_.providers->createTranslationProvider(settings.providers().translationProviderInUse());
  if (!translator) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  std::optional<Language> source = settings.effectiveDictationLanguage();
  co_return co_await translator->translate(std::move(text), source, target);
}

asio::awaitable<void> AIProcessing::autoReturnAfterAIProcess(std::optional<std::string> sourceAppURLScheme) {
  auto self = shared_from_this();
  const RootState& s = deps_.state;
  s.tethraSetupMessage.set("Returning to your app...");
  try {
    co_await deps_.clock->sleepFor(kAutoReturnDelay);
  } catch (const std::exception&) {
    // Cut short: the return goes on.
  }
  s.showTethraSetupOverlay.set(false);
  auto openOrWarn = [this](std::optional<std::string> url, std::string scheme, std::string failure) -> asio::awaitable<void> {
    bool ok = false;
    if (!url)
      log("Return scheme refused: " + scheme, Level::warning);
    else if (deps_.openURL)
      ok = co_await deps_.openURL(*url);
    if (!ok) log(failure, Level::warning);
  };
  if (sourceAppURLScheme && !trimmedScheme(*sourceAppURLScheme).empty()) {
    std::string scheme = trimmedScheme(*sourceAppURLScheme);
    auto url = TethraFlows::returnURL(scheme);
    if (url) log("AI Process: Auto-returning to source app via: " + *url);
    co_await openOrWarn(url, scheme, "AI Process: Failed to open source app");
    co_return;
  }
  auto app = deps_.settings->lastUsedTethraApp();
  auto scheme = app ? app->resolvedURLScheme() : std::nullopt;
  if (!scheme) {
    log("AI Process: No source app to return to", Level::warning);
    co_return;
  }
  auto url = TethraFlows::returnURL(trimmedScheme(*scheme));
  if (url) log("AI Process: Auto-returning to last Tethra app: " + app->name);
  co_await openOrWarn(url, trimmedScheme(*scheme), "AI Process: Failed to open last Tethra app");
}

}  // namespace orvale
