/*
 * Serves the requests that the keyboard leaves in the shared defaults. A notification makes
 * checkForPendingAction take the stored request, processAction sets up the overlay state and
 * spawns executeAction, and that either hands the work to the Tethra session or awaits a provider.
 * Outcomes go back through the defaults and further notifications. Each action gets a number from
 * run_, and steps that waited compare theirs with it, so a cancelled or replaced action can't
 * overwrite a newer one. Coroutines also check a weak pointer after waiting, before they touch a
 * member.
 */
#include "app/tethra/KeyboardActionHandler.h"

#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/KeyboardActionError.h"
#include "app/tethra/TethraAppSchemes.h"
#include "app/tethra/TethraRequestIntake.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "core/models/PowerMode.h"
#include "core/protocols/FormattingProvider.h"
#include "core/protocols/TranslationProvider.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/desktop/URLOpener.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cctype>
#include <exception>

namespace orvale {

namespace json = platform::json;
namespace AK = Constants::KeyboardActionKeys;
namespace AN = Constants::KeyboardActionNotifications;
using Type = KeyboardActionType;
using Status = KeyboardActionStatus;

namespace {


// Transcription and edit wait for the user's speech, so they show as recording; the other types go
// straight to processing.
Status executionStatus(Type type) {
  return (type == Type::transcription || type == Type::edit) ? Status::recording : Status::processing;
}

}  // namespace

// The observer is added here and not in the constructor, because a weak pointer can be had only
// once a shared pointer owns the handler. Holding it weakly keeps the subscription from extending
// the handler's life.
std::shared_ptr<KeyboardActionHandler> KeyboardActionHandler::create(Dependencies deps) {
  std::shared_ptr<KeyboardActionHandler> handler(new KeyboardActionHandler(std::move(deps)));
  std::weak_ptr<KeyboardActionHandler> weak = handler;
  handler->deps_.notifications->observe(keyString(AN::requestAction), [weak] {
    if (auto self = weak.lock()) {
      self->log("Received action request notification");
      self->checkForPendingAction();
    }
  });
  return handler;
}

KeyboardActionHandler& KeyboardActionHandler::shared() {
  // The pointer is allocated once and never freed, so the handler stays valid for code that still
  // runs while the process shuts down.
  static auto* instance = new std::shared_ptr<KeyboardActionHandler>([] {
    Dependencies deps;
    try {
      deps.defaults = std::make_shared<platform::UserDefaults>(
          platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier));
    } catch (const std::exception&) {
      deps.defaults = nullptr;  // no suite: no request can be read, every write is skipped
    }
    return create(std::move(deps));
  }());
  return **instance;
}

// Fills in whatever the caller left out. settings must come before providers and openURL, and
// executor before openURL, as the later defaults are built from the earlier ones. defaults alone
// may stay null, so its users test it first.
KeyboardActionHandler::KeyboardActionHandler(Dependencies deps) : deps_(std::move(deps)) {
  if (!deps_.notifications) deps_.notifications = &DarwinNotificationManager::shared();
  if (!deps_.tethra) deps_.tethra = &TethraSessionManager::shared();
  if (!deps_.settings) deps_.settings = &SharedSettings::shared();
  if (!deps_.providers) deps_.providers = std::make_shared<ProviderFactory>(*deps_.settings);
  if (!deps_.clock) deps_.clock = &platform::Clock::system();
  if (!deps_.executor) deps_.executor = platform::MainLoop::executor();
  if (!deps_.log)
    deps_.log = [](std::string m, std::string c, LogEntry::LogLevel l) {
      SharedLogManager::logDetached(std::move(m), std::move(c), l);
    };
  if (!deps_.openURL) {
    deps_.openURL = returnAppOpener(*deps_.settings, deps_.executor);
  }
}

// --- Intake ---

void KeyboardActionHandler::checkForPendingAction() {
  // Read and removed in one step: a later request never finds this one again.
  std::optional<platform::PropertyListValue> stored;
  if (deps_.defaults) {
    try {
      deps_.defaults->update(keyString(AK::currentAction), [&](std::optional<platform::PropertyListValue> value) {
        stored = std::move(value);
        // Returning an empty value removes the key.
        return std::optional<platform::PropertyListValue>();
      });
    } catch (const std::exception&) {
      // The callback may have filled stored before the update failed. Clearing it means that a
      // request is served only when its removal went through.
      stored.reset();
    }
  }
  std::optional<KeyboardAction> action;
  if (stored) {
    try {
      // The request is JSON in either form, stored as bytes or as a string. A value of another
      // type leaves action empty, just as text that doesn't parse does.
      if (const auto* data = stored->asData()) action = KeyboardAction::fromJSON(json::parseJSON(platform::stringFromBytes(*data)));
      else if (const auto* text = stored->asString()) action = KeyboardAction::fromJSON(json::parseJSON(*text));
    } catch (const std::exception&) {
      action.reset();
    }
  }
  if (!action) {
    log("No action data found in App Groups", LogEntry::LogLevel::error);
    return;
  }
  // The id is recorded before the action runs, so one that fails isn't served again under the same
  // id. A retry needs a new id.
  if (!served_.insert(action->id).second) {
    log("Action " + action->id.uuidString() + " was already served", LogEntry::LogLevel::warning);
    return;
  }
  processAction(*action);
}

void KeyboardActionHandler::processAction(const KeyboardAction& action) {
  log("Processing action: " + std::string(platform::rawValue(action.type)));
  // Raising the number retires whatever is still under way. If run 1 awaits a provider when a
  // second request arrives, run_ becomes 2, and run 1 finds itself outdated when its answer comes.
  const int run = ++run_;
  currentAction = action;
  actionStartTime_ = deps_.clock->now();
  status = Status::starting;
  statusMessage = std::string(processingMessage(action.type));
  showOverlay = true;
  errorMessage = std::nullopt;
  streamingTranscript = std::string();
  providerNotice = std::nullopt;
  post(AN::actionAcknowledged);
  updateStatus(Status::starting);
  // The coroutine gets its own copy of the action, so it doesn't depend on currentAction, which a
  // reset clears.
  boost::asio::co_spawn(deps_.executor, executeAction(action, run), boost::asio::detached);
}

// Publishes the status and the time of the change, in seconds since the clock's epoch. Without an
// error the error key isn't touched and keeps its earlier value. A failure of the defaults is
// logged and not thrown, so the action goes on.
void KeyboardActionHandler::updateStatus(Status value, const std::optional<std::string>& error) {
  if (!deps_.defaults) return;
  try {
    auto& d = *deps_.defaults;
    d.set(platform::rawValue(value), keyString(AK::status));
    d.set(std::chrono::duration<double>(deps_.clock->now().time_since_epoch()).count(), keyString(AK::lastUpdate));
    if (error) d.set(*error, keyString(AK::error));
    d.synchronize();
  } catch (const std::exception& e) {
    log(std::string("Shared defaults failed: ") + e.what(), LogEntry::LogLevel::error);
  }
}

void KeyboardActionHandler::ensureTethraActive() {
  bool active = false;
  try {
    // A missing store or a flag that can't be read counts as inactive, which leads to a start
    // rather than to an action without a session.
    if (deps_.defaults) active = deps_.defaults->boolForKey(keyString(Constants::Keys::tethraSessionActive));
  } catch (const std::exception&) {
    active = false;
  }
  if (active) return;
  log("Tethra not active, starting session");
  statusMessage = std::string("Starting Tethra...");
  deps_.tethra->startBackgroundSession();  // reports its own failures; the action goes on
}

boost::asio::awaitable<void> KeyboardActionHandler::executeAction(KeyboardAction action, int run) {
  std::weak_ptr<KeyboardActionHandler> weak = weak_from_this();
  // The action may have been cancelled or replaced between the spawn and this first step.
  if (!isCurrent(run)) co_return;
  // enableTethra is left out because its own handler starts the session.
  if (action.type != Type::enableTethra) ensureTethraActive();
  const Status execution = executionStatus(action.type);
  status = execution;
  statusMessage = std::string(processingMessage(action.type));
  updateStatus(execution);
  post(AN::statusChanged);
  // Only the text is kept in the catch. The exception may come out of a co_await, and by then the
  // handler may be gone, so no member is touched until weak has been checked.
  std::optional<std::string> failure;
  try {
    // Transcription, edit and prediction are finished here as soon as the session has been called:
    // they write no result and leave the overlay up. aiProcess goes on to completeAction, and
    // enableTethra sets its own final status.
    switch (action.type) {
      case Type::transcription: deps_.tethra->startDictation(); break;
      case Type::edit: handleEdit(action); break;
      case Type::prediction: handlePrediction(action); break;
      case Type::aiProcess: co_await handleAIProcess(action, run); break;
      case Type::enableTethra: co_await handleEnableTethra(action, run); break;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (weak.expired()) co_return;
  // A failure of an outdated run is only logged, since reporting it would put an error over the
  // newer action's status.
  if (failure && isCurrent(run)) handleActionError(*failure);
  else if (failure) log("A cancelled or replaced action failed: " + *failure, LogEntry::LogLevel::warning);
}

void KeyboardActionHandler::handleEdit(const KeyboardAction& action) {
  // The exception ends up in executeAction, which turns it into the error status and the overlay's
  // message.
  if (!action.originalText) throw KeyboardActionError::missingData("Original text not provided");
  if (deps_.defaults) {
    // The text and the flag are stored and synchronized before edit mode starts, so they are in
    // place from its first step.
    deps_.defaults->set(*action.originalText, keyString(Constants::EditMode::tethraEditOriginalText));
    deps_.defaults->set(true, keyString(Constants::EditMode::lastResultWasEdit));
    deps_.defaults->synchronize();
  }
  deps_.tethra->startEditMode();
}

void KeyboardActionHandler::handlePrediction(const KeyboardAction& action) {
  if (!action.typingContext) throw KeyboardActionError::missingData("No typing context");
  status = Status::processing;
  statusMessage = std::string("Generating predictions...");
  updateStatus(Status::processing);
  if (deps_.defaults) {
    namespace SP = Constants::SentencePrediction;
    deps_.defaults->set(*action.typingContext, keyString(SP::context));
    // An id or name missing from the request leaves its key as it was.
    if (action.activeContextId) deps_.defaults->set(action.activeContextId->uuidString(), keyString(SP::activeContextId));
    if (action.activeContextName) deps_.defaults->set(*action.activeContextName, keyString(SP::activeContextName));
    deps_.defaults->synchronize();
  }
  deps_.tethra->handleSentencePredictionRequest();
}

boost::asio::awaitable<void> KeyboardActionHandler::handleAIProcess(KeyboardAction action, int run) {
  if (!action.textToProcess || action.textToProcess->empty()) throw KeyboardActionError::missingData("No text to process");
  std::weak_ptr<KeyboardActionHandler> weak = weak_from_this();
  status = Status::processing;
  statusMessage = std::string("Processing with AI...");
  updateStatus(Status::processing);
  std::string text = *action.textToProcess;
  std::string result;
  // The first match wins and the processors are never combined: a request with both a context and
  // a power mode uses the context alone. One that has neither, and no target language, gets its
  // own text back as the result.
  if (action.contextId) result = co_await processWithContext(text, *action.contextId);
  else if (action.powerModeId) result = co_await processWithPowerMode(text, *action.powerModeId);
  else if (action.translateEnabled && action.targetLanguage) result = co_await translateText(text, *action.targetLanguage);
  else result = text;
  // This check has to come first, because isCurrent reads members of the handler.
  if (weak.expired()) co_return;
  // An action cancelled or replaced meanwhile has no one waiting for its answer.
  if (!isCurrent(run)) {
    log("Result of a cancelled or replaced action dropped");
    co_return;
  }
  completeAction(result, action);
}

boost::asio::awaitable<void> KeyboardActionHandler::handleEnableTethra(KeyboardAction action, int run) {
  status = Status::processing;
  statusMessage = std::string("Starting Tethra...");
  updateStatus(Status::processing);
  deps_.tethra->startBackgroundSession();
  // startBackgroundSession is an outside call, so the run is checked again before the action is
  // declared complete.
  if (!isCurrent(run)) co_return;
  status = Status::complete;
  statusMessage = std::string("Tethra active");
  updateStatus(Status::complete);
  // autoReturn resets the state itself when it is done, so the overlay stays up until then.
  if (action.autoReturnRequested) co_await autoReturn(action, run);
  else resetState();
}

// --- Processors ---

boost::asio::awaitable<std::string> KeyboardActionHandler::processWithContext(std::string text, platform::UUID contextId) {
  auto context = TethraRequestIntake::storedOrPresetContext(*deps_.settings, contextId);
  if (!context) throw KeyboardActionError::contextNotFound();
  auto chosen = deps_.providers->chooseFormattingProvider(ProviderUsageCategory::formatting, std::nullopt, context);
  // The notice is taken over before the service is checked, so it is shown even when no provider
  // could be chosen.
  if (chosen.notice) providerNotice = chosen.notice;
  auto provider = std::move(chosen.service);
  if (!provider) throw KeyboardActionError::providerNotConfigured();
  // Missing and empty instructions both fall back to the general prompt. The memory is added only
  // when it is switched on and has text.
  std::string prompt = context->customInstructions && !context->customInstructions->empty()
                           ? *context->customInstructions
                           : std::string("You are a helpful assistant.");
  if (context->useContextMemory && context->contextMemory && !context->contextMemory->empty())
    prompt += "\n\nContext memory:\n" + *context->contextMemory;
  std::optional<std::string> customPrompt = prompt;
  // provider, text and the prompt belong to this coroutine, so they live until the answer has
  // arrived.
  co_return co_await provider->format(text, FormattingMode::raw, customPrompt);
}

boost::asio::awaitable<std::string> KeyboardActionHandler::processWithPowerMode(std::string text, platform::UUID powerModeId) {
  std::optional<PowerMode> mode;
  for (const auto& m : deps_.settings->powerModes.get())
    if (m.id == powerModeId) {
      // A copy, so that nothing here points into the settings' list while the answer is awaited.
      mode = m;
      break;
    }
  if (!mode) throw KeyboardActionError::powerModeNotFound();
  // The mode's own provider choice is passed along, whereas processWithContext passes none.
  auto chosen = deps_.providers->chooseFormattingProvider(ProviderUsageCategory::powerMode, mode->providerOverride,
                                                         deps_.settings->activeContext());
  if (chosen.notice) providerNotice = chosen.notice;
  auto provider = std::move(chosen.service);
  if (!provider) throw KeyboardActionError::providerNotConfigured();
  std::string prompt = mode->instruction.empty() ? std::string("You are a helpful assistant.") : mode->instruction;
  if (mode->memoryEnabled && mode->memory && !mode->memory->empty()) prompt += "\n\nMemory:\n" + *mode->memory;
  std::optional<std::string> customPrompt = prompt;
  co_return co_await provider->format(text, FormattingMode::raw, customPrompt);
}

boost::asio::awaitable<std::string> KeyboardActionHandler::translateText(std::string text, Language target) {
  // Translation has its own provider setting and doesn't go through chooseFormattingProvider, so
  // it sets no notice.
  auto provider = deps_.providers->createTranslationProvider(deps_.settings->providers().translationProviderInUse());
  if (!provider) throw KeyboardActionError::providerNotConfigured();
  // No source language: the service detects it (the text need not be English).
  std::optional<Language> source;
  co_return co_await provider->translate(text, source, target);
}

// --- Completion ---

void KeyboardActionHandler::completeAction(const std::string& resultText, const KeyboardAction& action) {
  // Writes the outcome before announcing it: the status and the result are in the defaults when
  // actionComplete is posted, so a listener that reads them at once finds this action's values.
  // The overlay then ends in one of three ways: through autoReturn, after a delay, or right away.
  status = Status::complete;
  statusMessage = std::string(completedMessage(action.type));
  updateStatus(Status::complete);
  KeyboardActionResult result;
  result.actionId = action.id;
  result.type = action.type;
  result.status = Status::complete;
  result.timestamp = deps_.clock->now();
  result.resultText = resultText;
  // Counted in seconds from processAction, so it includes starting the session and waiting for the
  // provider.
  if (actionStartTime_) result.duration = std::chrono::duration<double>(deps_.clock->now() - *actionStartTime_).count();
  if (deps_.defaults) {
    try {
      deps_.defaults->set(platform::bytesFromString(json::dumpJSON(result.toJSON())), keyString(AK::result));
    } catch (const std::exception&) {
      // a result that cannot be encoded is not written; the rest goes on
    }
    deps_.defaults->synchronize();
  }
  post(AN::actionComplete);
  // An aiProcess result is published a second time as plain text under its own keys, and again the
  // notification comes after the write.
  if (action.type == Type::aiProcess) {
    if (deps_.defaults) {
      deps_.defaults->set(resultText, keyString(Constants::AIProcess::result));
      deps_.defaults->set("complete", keyString(Constants::AIProcess::status));
      deps_.defaults->synchronize();
    }
    post(Constants::AIProcess::resultReady);
  }
  if (action.autoReturnRequested)
    boost::asio::co_spawn(deps_.executor, autoReturn(action, run_), boost::asio::detached);
  // A line saying a choice was passed over stays long enough to be read, as an error does.
  else if (providerNotice.get()) resetLater(kErrorResetDelay);
  else resetState();
}

// Failures are announced with actionComplete as well, so a listener has to read the status to tell
// them from a success. The reset is delayed to leave the message on the overlay for a while.
void KeyboardActionHandler::handleActionError(const std::string& description) {
  log("Action error: " + description, LogEntry::LogLevel::error);
  status = Status::error;
  errorMessage = description;
  statusMessage = "Error: " + description;
  updateStatus(Status::error, description);
  post(AN::actionComplete);
  resetLater(kErrorResetDelay);
}

void KeyboardActionHandler::resetLater(platform::Clock::Duration delay) {
  std::weak_ptr<KeyboardActionHandler> weak = weak_from_this();
  // Remembers which action asked for the reset. If another starts or this one is cancelled during
  // the delay, run_ has moved on and the timer does nothing.
  const int run = run_;
  boost::asio::co_spawn(
      deps_.executor,
      [weak, run, delay]() -> boost::asio::awaitable<void> {
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->pause(delay);
        // A newer action owns the overlay by now.
        if (self->run_ == run) self->resetState();
      },
      boost::asio::detached);
}

bool KeyboardActionHandler::isReturnScheme(std::string_view scheme) {
  if (scheme.ends_with("://")) scheme.remove_suffix(3);
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  std::string lower;
  for (char c : scheme) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // bytes above 127.
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return false;
    lower += static_cast<char>(std::tolower(u));
  }
  return lower != "http" && lower != "https" && lower != "file" && lower != "orvale";
}

boost::asio::awaitable<void> KeyboardActionHandler::autoReturn(KeyboardAction action, int run) {
  std::weak_ptr<KeyboardActionHandler> weak = weak_from_this();
  // Refers to the coroutine's own copy of the action, so it stays valid across the waits.
  const auto& scheme = action.sourceAppURLScheme;
  if (!scheme || scheme->empty()) {
    log("No source app URL scheme, skipping auto-return");
    resetState();
    co_return;
  }
  isReturning = true;
  statusMessage = std::string("Returning to app...");
  co_await pause(kReturnDelay);
  // A cancel or a new request during the pause stops the return here, before another app is opened
  // over it.
  if (weak.expired() || !isCurrent(run)) co_return;
  if (isReturnScheme(*scheme)) {
    const std::string url = scheme->find("://") == std::string::npos ? *scheme + "://" : *scheme;
    log("Opening source app: " + url);
    bool opened = false;
    try {
      opened = co_await deps_.openURL(url);
    } catch (const std::exception&) {
      opened = false;
    }
    if (weak.expired()) co_return;
    if (!opened) log("Failed to open source app URL", LogEntry::LogLevel::error);
  } else {
    // A refused scheme ends like a failed opening: it is logged, and the overlay still closes
    // after the second pause.
    log("Failed to open source app URL", LogEntry::LogLevel::error);
  }
  co_await pause(kAfterReturnDelay);
  if (weak.expired() || !isCurrent(run)) co_return;
  resetState();
}

void KeyboardActionHandler::cancelCurrentAction() {
  // With no action there is nothing to cancel, so no status is written and no notification is
  // sent.
  if (!currentAction.get()) return;
  ++run_;  // whatever is still under way for it writes nothing when it ends
  status = Status::cancelled;
  updateStatus(Status::cancelled);
  post(AN::actionComplete);
  resetState();
}

// Takes the overlay down and clears the action, which also makes isCurrent false for its run.
// status and statusMessage are left alone, so the last outcome can still be read.
void KeyboardActionHandler::resetState() {
  showOverlay = false;
  isReturning = false;
  currentAction = std::nullopt;
  errorMessage = std::nullopt;
  streamingTranscript = std::string();
  providerNotice = std::nullopt;
}

// Both parts are needed: the number rules out replaced and cancelled runs, and the empty
// currentAction rules out a run whose state has been reset without a new number.
bool KeyboardActionHandler::isCurrent(int run) const { return run == run_ && currentAction.get().has_value(); }

boost::asio::awaitable<void> KeyboardActionHandler::pause(platform::Clock::Duration duration) {
  // A cancelled wait is ignored: the steps go on.
  try {
    co_await deps_.clock->sleepFor(duration);
  } catch (const std::exception&) {
    // goes on
  }
}

void KeyboardActionHandler::post(std::string_view name) { deps_.notifications->post(keyString(name)); }

void KeyboardActionHandler::log(const std::string& message, LogEntry::LogLevel level) const {
  try {
    deps_.log(message, std::string(kLogCategory), level);
  } catch (...) {
    // logging never fails the caller
  }
}

}  // namespace orvale
