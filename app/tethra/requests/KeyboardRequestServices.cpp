#include "app/tethra/requests/KeyboardRequestServices.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraSessionManager.h"
#include "app/tethra/requests/DirectLanguageModelRequests.h"
#include "app/tethra/requests/SentencePredictionService.h"
#include "app/tethra/requests/WordPredictionService.h"
#include "core/Constants.h"
#include "core/networking/URLSession.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/services/SharedLogManager.h"
#include "platform/Containers.h"
#include "platform/UserDefaults.h"

namespace orvale {

namespace {

struct Services {
  std::shared_ptr<platform::UserDefaults> defaults;
  DirectLanguageModelRequests requests{URLSession::shared(), platform::Clock::system()};
  std::unique_ptr<SentencePredictionService> sentences;
  std::unique_ptr<WordPredictionService> words;

  explicit Services(TethraSessionManager& manager) {
    try {
      defaults = std::make_shared<platform::UserDefaults>(
          platform::UserDefaults::suite(platform::ContainerPaths::shared(), Constants::appGroupIdentifier));
    } catch (const std::exception&) {
      defaults = nullptr;  // no suite: requests cannot be read, answers are only announced
    }
    auto post = [](std::string_view name) { DarwinNotificationManager::shared().post(std::string(name)); };
    auto log = [](std::string m, std::string c, LogEntry::LogLevel l) {
      SharedLogManager::logDetached(std::move(m), std::move(c), l);
    };
    SentencePredictionService::Dependencies s;
    s.sharedDefaults = defaults;
    s.settings = &SharedSettings::shared();
    s.requests = &requests;
    s.records = &CoreDataRecordStore::shared();
    s.catalogue = &RemoteConfigManager::shared();
    s.post = post;
    s.log = log;
    sentences = std::make_unique<SentencePredictionService>(std::move(s));
    WordPredictionService::Dependencies w;
    w.sharedDefaults = defaults;
    w.requests = &requests;
    w.provider = [&manager] { return manager.resolvePredictionProvider(); };
    w.records = &CoreDataRecordStore::shared();
    w.catalogue = &RemoteConfigManager::shared();
    w.post = post;
    w.log = log;
    words = std::make_unique<WordPredictionService>(std::move(w));
  }
};

// Made at the first request, for the life of the process (the manager is the process's too).
Services& servicesFor(TethraSessionManager& manager) {
  static auto* services = new Services(manager);
  return *services;
}

}  // namespace

void installKeyboardRequestServices(TethraSessionManager& manager) {
  TethraSessionManager* m = &manager;
  manager.setPredictionBodies([m] { return servicesFor(*m).sentences->processSentencePredictionRequest(); },
                              [m] { return servicesFor(*m).words->answerWordPredictionRequest(); });
}

}  // namespace orvale
