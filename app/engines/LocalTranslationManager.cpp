/*
 * Turns a translation into a coroutine call that parks on a timer until a host delivers the
 * outcome. requestTranslation() stores the text and a waiter, then publishes a configuration; the
 * active host reacts to it, translates on a worker and calls completeTranslation(), which fills
 * the waiter and cancels its timer to wake the caller. One request runs at a time, and a second
 * one fails instead of queueing.
 */
#include "app/engines/LocalTranslationManager.h"

#include "platform/MainLoop.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <set>

namespace orvale {

// Shared by the parked coroutine and the manager. The timer is both deadline and wake-up signal;
// an outcome still empty after the wait means that nobody completed the request.
struct LocalTranslationManager::Waiter {
  explicit Waiter(const boost::asio::any_io_executor& ex) : timer(ex) {}
  boost::asio::steady_timer timer;
  std::optional<TranslationOutcome> outcome;
};

LocalTranslationManager::LocalTranslationManager(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout)
    : executor_(std::move(executor)), timeout_(timeout) {}

LocalTranslationManager::~LocalTranslationManager() {
  if (waiter_) waiter_->timer.cancel();
}

LocalTranslationManager& LocalTranslationManager::shared() {
  // Made before the host, which attaches itself on construction. Statics are destroyed in reverse
  // order, so the host also detaches from a manager that still exists.
  static LocalTranslationManager manager(platform::MainLoop::executor());
  static TranslationTaskHost processHost(manager, platform::TranslationEngine::system(), platform::MainLoop::executor());
  return manager;
}

std::string LocalTranslationManager::localeIdentifier(Language language) {
  switch (language) {
    case Language::chinese: return "zh-Hans";
    case Language::egyptianArabic: return "ar";
    default: return std::string(platform::rawValue(language));
  }
}

int LocalTranslationManager::attachHost() {
  // The newest id sits at the back and is the active one. With hosts 1 and 2 attached, 2 runs the
  // tasks; once 2 detaches, 1 takes over again.
  hosts_.push_back(nextHost_);
  return nextHost_++;
}

void LocalTranslationManager::detachHost(int id) { std::erase(hosts_, id); }

void LocalTranslationManager::setConfiguration(std::optional<TranslationSessionConfiguration> value) {
  if (configuration.get() == value) return;
  configuration = std::move(value);
}

boost::asio::awaitable<std::string> LocalTranslationManager::requestTranslation(std::string text, std::optional<Language> from,
                                                                                Language to) {
  // Both checks come before any state changes, so a refused call leaves a running request
  // untouched.
  if (isTranslating.get()) throw LocalProviderError::appleTranslationFailed("Translation already in progress");
  if (hosts_.empty()) throw LocalProviderError::appleTranslationFailed("No translation host is attached");
  // Must be set before the configuration is published, because the host reads it in run().
  pendingText = text;
  isTranslating = true;
  TranslationSessionConfiguration config;
  if (from) {
    config.source = localeIdentifier(*from);
    config.sourceName = std::string(displayName(*from));
  }
  config.target = localeIdentifier(to);
  config.targetName = std::string(displayName(to));
  // Keeps two requests for the same languages distinct: English to Spanish asked twice gets 1 and
  // then 2, so a late result of the first does not match the second.
  config.request = nextRequest_++;

  // The caller parks before the configuration is published, so the host always finds it.
  auto waiter = std::make_shared<Waiter>(executor_);
  waiter->timer.expires_after(timeout_);
  waiter_ = waiter;
  setConfiguration(config);
  // as_tuple returns the cancellation as a value instead of throwing it, since a cancelled timer
  // is the normal sign of a finished request.
  co_await waiter->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (!waiter->outcome) {
    // Nothing completed the request in time: the manager is idle again.
    if (waiter_ == waiter) completeTranslation(LocalProviderError::appleTranslationFailed("Translation timed out"));
  }
  // After a timeout, completeTranslation() has just filled this same waiter, so timed-out and
  // finished requests leave by one path.
  auto outcome = std::move(*waiter->outcome);
  if (auto* error = std::get_if<LocalProviderError>(&outcome)) throw *error;
  co_return std::get<std::string>(std::move(outcome));
}

void LocalTranslationManager::completeTranslation(TranslationOutcome outcome) {
  if (auto waiter = std::move(waiter_)) {
    waiter_.reset();
    // Stored before the cancel, because the resumed caller tells a result from a timeout by its
    // presence.
    waiter->outcome = std::move(outcome);
    waiter->timer.cancel();
  }
  isTranslating = false;
  pendingText = std::nullopt;
  setConfiguration(std::nullopt);
}

TranslationTaskHost::TranslationTaskHost(LocalTranslationManager& manager, platform::TranslationEngine& engine,
                                         boost::asio::any_io_executor executor)
    : manager_(manager), engine_(engine), executor_(std::move(executor)), id_(manager.attachHost()) {
  // Going idle publishes nullopt, which is ignored here, and hosts other than the newest stay
  // passive.
  subscription_ = manager_.configuration.subscribe([this](const std::optional<TranslationSessionConfiguration>& c) {
    if (c && manager_.isActiveHost(id_)) run(*c);
  });
}

// Clearing the shared flag makes a task still waiting for the engine drop its result. The
// translation itself is not interrupted.
TranslationTaskHost::~TranslationTaskHost() {
  *alive_ = false;
  manager_.detachHost(id_);
}

std::variant<platform::TranslationPair, LocalProviderError> TranslationTaskHost::choosePair(
    const std::vector<platform::TranslationPair>& pairs, const TranslationSessionConfiguration& config) {
  std::vector<const platform::TranslationPair*> into;
  for (const auto& p : pairs) {
    if (!platform::codeMatchesLocale(p.target, config.target)) continue;
    if (config.source && !platform::codeMatchesLocale(p.source, *config.source)) continue;
    into.push_back(&p);
  }
  if (into.empty())
    return LocalProviderError::appleTranslationPairNotSupported(config.sourceName.value_or("the spoken language"),
                                                                config.targetName);
  // With no source set, the pairs must agree on one: spa-eng and spa-eng_US both start from "spa"
  // and pass, while an added fra-eng makes two sources and an error.
  std::set<std::string> sources;
  for (auto* p : into) sources.insert(p->source);
  if (!config.source && sources.size() > 1)
    return LocalProviderError::appleTranslationFailed("The spoken language must be set for on-device translation");
  // A plain pair before its regional variants ("spa-eng" before "spa-eng_US").
  for (auto* p : into)
    if (p->mode.find('_') == std::string::npos) return *p;
  // Only regional variants are left, so the first in the engine's order wins.
  return *into.front();
}

void TranslationTaskHost::run(TranslationSessionConfiguration config) {
  auto text = manager_.pendingText.get();
  if (!text) {
    manager_.completeTranslation(LocalProviderError::appleTranslationFailed("No text to translate"));
    return;
  }
  auto task = [this, alive = alive_, config = std::move(config), text = std::move(*text)]() -> boost::asio::awaitable<void> {
    // A local reference lets the pool's work capture the engine and not this: the host may go away
    // meanwhile, but the engine must not.
    auto& engine = engine_;
    auto work = [&engine, config, text]() -> TranslationOutcome {
      auto chosen = choosePair(engine.installedPairs(), config);
      if (auto* error = std::get_if<LocalProviderError>(&chosen)) return *error;
      try {
        return engine.translate(std::get<platform::TranslationPair>(chosen), text);
      } catch (const std::exception& e) {
        return LocalProviderError::appleTranslationFailed(e.what());
      }
    };
    auto outcome = co_await platform::runBlocking(std::move(work));
    // A late result for a request that already ended (timed out) must not end the next one.
    if (!*alive || manager_.configuration.get() != std::optional(config)) co_return;
    manager_.completeTranslation(std::move(outcome));
  };
  boost::asio::co_spawn(executor_, std::move(task), boost::asio::detached);
}

}  // namespace orvale
