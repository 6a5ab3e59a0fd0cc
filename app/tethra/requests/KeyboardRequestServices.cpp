/*
 * Wires the sentence and word prediction services to a session manager and registers them as its
 * request bodies. Both services are built from one `Stores` value, plus callbacks that reach back
 * into the manager for a provider. A caller can own the services and use `installIn`, or let
 * `installKeyboardRequestServices` build a process-wide set on the first request. In both cases
 * the manager is held by reference, so it has to stay alive as long as the services can run.
 */
#include "app/tethra/requests/KeyboardRequestServices.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraRequestIntake.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/tethra/requests/DirectLanguageModelRequests.h"
#include "core/Constants.h"
#include "core/networking/URLSession.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/store/UserDefaults.h"

namespace orvale {

namespace {

SentencePredictionService::Dependencies sentenceDependencies(TethraSessionManager& manager,
                                                             const KeyboardRequestServices::Stores& stores) {
  SentencePredictionService::Dependencies s;
  s.sharedDefaults = stores.sharedDefaults;
  s.settings = stores.settings;
  s.requests = stores.requests;
  // The provider is resolved each time the service calls this, not when the services are built;
  // the sentence side passes its conversation context along, while the word side passes none.
  s.provider = [&manager](const std::optional<ConversationContext>& context) { return manager.requests().resolvePredictionProvider(context); };
  s.records = stores.records;
  s.catalogue = stores.catalogue;
  s.post = stores.post;
  s.finished = [&manager] { manager.dismissTethraOverlay.emit(); };
  s.clock = stores.clock;
  s.log = stores.log;
  return s;
}

// Unlike the sentence service, this one gets no `finished` callback, so nothing set here dismisses
// the manager's overlay after a word answer.
WordPredictionService::Dependencies wordDependencies(TethraSessionManager& manager,
                                                     const KeyboardRequestServices::Stores& stores) {
  WordPredictionService::Dependencies w;
  w.sharedDefaults = stores.sharedDefaults;
  w.requests = stores.requests;
  w.provider = [&manager] { return manager.requests().resolvePredictionProvider(); };
  w.records = stores.records;
  w.catalogue = stores.catalogue;
  w.post = stores.post;
  w.clock = stores.clock;
  w.log = stores.log;
  return w;
}

// The process's own stores and services, for the life of the process (the manager is the
// process's too).
struct ProcessServices {
  // Must stay declared before `services`: members are built in declaration order, and `stores()`
  // hands out the address of `requests` while `services` is being constructed.
  DirectLanguageModelRequests requests{URLSession::shared(), platform::Clock::system()};
  KeyboardRequestServices services;

  explicit ProcessServices(TethraSessionManager& manager) : services(manager, stores()) {}

  // Runs before `services` exists, so it may use only `requests` and the process-wide singletons.
  // `clock` is left null.
  KeyboardRequestServices::Stores stores() {
    KeyboardRequestServices::Stores s;
    try {
      s.sharedDefaults = std::make_shared<platform::UserDefaults>(
          platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier));
    } catch (const std::exception&) {
      s.sharedDefaults = nullptr;  // no suite: requests cannot be read, answers are only announced
    }
    s.settings = &SharedSettings::shared();
    s.requests = &requests;
    s.records = &CoreDataRecordStore::shared();
    s.catalogue = &RemoteConfigManager::shared();
    s.post = [](std::string_view name) { DarwinNotificationManager::shared().post(std::string(name)); };
    s.log = [](std::string m, std::string c, LogEntry::LogLevel l) {
      SharedLogManager::logDetached(std::move(m), std::move(c), l);
    };
    return s;
  }
};

ProcessServices& servicesFor(TethraSessionManager& manager) {
  // Built once, on the first call, with that call's manager; a different manager passed later is
  // ignored. The object is never deleted, so it is not torn down during static destruction at
  // exit.
  static auto* services = new ProcessServices(manager);
  return *services;
}

}  // namespace

KeyboardRequestServices::KeyboardRequestServices(TethraSessionManager& manager, const Stores& stores)
    : sentences(sentenceDependencies(manager, stores)), words(wordDependencies(manager, stores)) {}

void KeyboardRequestServices::installIn(TethraSessionManager& manager) {
  // Both bodies capture `this`, so the object must also stay at the same address while they are
  // installed.
  manager.requests().setPredictionBodies([this] { return sentences.processSentencePredictionRequest(); },
                                         [this] { return words.answerWordPredictionRequest(); });
}

void installKeyboardRequestServices(TethraSessionManager& manager) {
  // Made at the first request, so a process that is never asked opens nothing for it.
  TethraSessionManager* m = &manager;
  manager.requests().setPredictionBodies([m] { return servicesFor(*m).services.sentences.processSentencePredictionRequest(); },
                                         [m] { return servicesFor(*m).services.words.answerWordPredictionRequest(); });
}

}  // namespace orvale
