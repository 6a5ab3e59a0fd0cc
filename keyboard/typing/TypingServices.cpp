/*
 * Wires the typing surface to the process's prediction, spelling, feedback and logging services,
 * and answers the keys' questions about settings. `forProcess` fills the function members with
 * closures over those services; keys then call the members without knowing what stands behind
 * them. Predictions share one engine, which is built on the pool at first use and afterwards
 * reached through an atomic pointer. Reports of taken and refused suggestions are spawned on the
 * main loop and nobody waits for their result.
 */
#include "keyboard/typing/TypingServices.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/prediction/CorrectionQualityLogService.h"
#include "keyboard/prediction/MultiLanguageSpellChecker.h"
#include "keyboard/prediction/PredictionEngine.h"
#include "keyboard/prediction/PredictionFeedback.h"
#include "keyboard/prediction/SessionRecencyTracker.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "platform/MainLoop.h"
#include "platform/ui/Haptics.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <atomic>

namespace orvale::keyboard {

namespace {
// The engine once made: later refreshes go to it straight, without a trip through the pool.
std::atomic<PredictionEngine*> madeEngine{nullptr};

// One engine for every prediction row of the process, made on first use.
PredictionEngine& processEngine() {
  // A function-local static is initialised once even when several threads arrive together: the
  // later ones wait for the first. The log line inside the lambda is therefore written once per
  // process.
  static PredictionEngine& engine = []() -> PredictionEngine& {
    KeyboardLogWriter::shared().log("PredictionRow: Creating static PredictionEngine", "Prediction", LogEntry::LogLevel::info);
    static PredictionEngine e(PredictionEngine::sharedSources());
    return e;
  }();
  return engine;
}

// The strings are taken by value because the coroutine outlives the call that spawned it;
// references would dangle after the first suspension.
boost::asio::awaitable<void> reportAcceptance(std::string accepted, std::optional<std::string> previous) {
  co_await PredictionFeedback::shared().recordAccepted(accepted, previous);
  co_await SessionRecencyTracker::shared().record(accepted);
}

boost::asio::awaitable<void> reportRejection(std::vector<std::string> rejected, std::string accepted,
                                             std::optional<std::string> previous) {
  co_await SessionRecencyTracker::shared().record(accepted);
  co_await PredictionFeedback::shared().recordRejected(rejected, accepted, previous);
}
}  // namespace

std::shared_ptr<const TypingServices> TypingServices::forProcess(std::shared_ptr<platform::UserDefaults> suite) {
  auto s = std::make_shared<TypingServices>();
  s->suite = std::move(suite);
  // Captures nothing, so it stays valid however long the services are kept.
  s->correction = [](std::string_view word, std::string_view language, bool startsSentence) {
    using Place = MultiLanguageSpellChecker::Place;
    return MultiLanguageSpellChecker::shared().correction(word, language,
                                                          startsSentence ? Place::sentenceStart : Place::inSentence);
  };
  // Lets the null `history`, `qualityLog` and `log` fall back to the shared instances in the
  // accessors below.
  s->processServices = true;
  s->predict = [](PredictionInput context, std::optional<std::string> contextName,
                  std::string language) -> boost::asio::awaitable<std::vector<Prediction>> {
    std::optional<std::string> lang = language;
    // Making the engine and its sources reads dictionaries and seeds: that happens on the pool.
    PredictionEngine* engine = madeEngine.load(std::memory_order_acquire);
    // Several first requests may get here before the pointer is stored. Each goes to the pool, but
    // `processEngine` gives them all the same engine.
    if (!engine) {
      auto make = [] {
        PredictionEngine* made = &processEngine();
        // The stored vocabulary and history are read here too, before the first refresh.
        made->ensureInitializedNow();
        // Stored only after initialisation. The release here pairs with the acquire load above, so
        // a caller that sees the pointer also sees the initialised engine.
        madeEngine.store(made, std::memory_order_release);
        return made;
      };
      // The coroutine is suspended while the pool does the work, so the loop it runs on stays
      // free.
      engine = co_await platform::runBlocking(std::move(make));
    }
    co_return co_await engine->getPredictions(context, contextName, lang, WordAutocompleteSource::system);
  };
  s->reportAccepted = [](std::string accepted, std::optional<std::string> previous) {
    boost::asio::co_spawn(platform::MainLoop::executor(), reportAcceptance(std::move(accepted), std::move(previous)),
                          boost::asio::detached);
  };
  s->reportRejected = [](std::vector<std::string> rejected, std::string accepted, std::optional<std::string> previous) {
    boost::asio::co_spawn(platform::MainLoop::executor(),
                          reportRejection(std::move(rejected), std::move(accepted), std::move(previous)),
                          boost::asio::detached);
  };
  s->clock = &platform::Clock::system();
  s->executor = platform::MainLoop::executor();
  // A switch of the spoken language starts loading its dictionary at once, off the main loop,
  // so that the words typed after it are checked as soon as they can be.
  s->settingsCache = std::make_shared<KeyboardSettingsCache>([](const std::string& language) {
    boost::asio::post(platform::sharedPool(), [language] { MultiLanguageSpellChecker::shared().prepare(language); });
  });
  return s;
}

// `suite` may be null and is passed on as such; `settingsCache` must not be null, since it is
// dereferenced unchecked.
std::shared_ptr<const KeyboardSettings> TypingServices::settings() const { return settingsCache->current(suite.get()); }

std::shared_ptr<const AutocorrectExclusions> TypingServices::exclusions() const {
  return settingsCache->exclusions(suite.get());
}

bool TypingServices::hapticsEnabled() const { return settings()->hapticFeedback; }

void TypingServices::playSound(int soundID) const {
  if (hapticsEnabled()) ui::haptics::systemSound(soundID);
}

bool TypingServices::smartPunctuationEnabled() const { return settings()->smartPunctuation; }

// An instance given explicitly wins, then the process's own if `processServices` is set, otherwise
// null. Callers have to expect null: services made with only a suite have no history.
AutocorrectHistoryService* TypingServices::historyService() const {
  return history ? history : processServices ? &AutocorrectHistoryService::shared() : nullptr;
}

CorrectionQualityLogService* TypingServices::qualityLogService() const {
  return qualityLog ? qualityLog : processServices ? &CorrectionQualityLogService::shared() : nullptr;
}

// Follows the same order of choice as the accessors above; with no writer the message is dropped.
void TypingServices::logInfo(std::string message, std::string category) const {
  KeyboardLogWriter* writer = log ? log : processServices ? &KeyboardLogWriter::shared() : nullptr;
  if (writer) writer->log(std::move(message), std::move(category), LogEntry::LogLevel::info);
}

}  // namespace orvale::keyboard
