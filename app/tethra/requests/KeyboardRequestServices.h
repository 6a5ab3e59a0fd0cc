#pragma once
// The app's answers to the keyboard's sentence and word prediction requests, tied to the Tethra
// session manager: the words come from the manager's prediction provider, a sentence prediction
// that has announced its answer lets the manager's overlay go, and both services are the
// manager's request bodies.

#include "app/tethra/requests/SentencePredictionService.h"
#include "app/tethra/requests/WordPredictionService.h"

#include <functional>
#include <memory>
#include <string_view>

namespace orvale {

class TethraSessionManager;

class KeyboardRequestServices {
public:
  // What both services are made over.
  struct Stores {
    std::shared_ptr<platform::UserDefaults> sharedDefaults;  // none: nothing is read or written
    SharedSettings* settings = nullptr;
    DirectLanguageModelRequests* requests = nullptr;
    DictationRecordStore* records = nullptr;
    RemoteConfigManager* catalogue = nullptr;
    std::function<void(std::string_view name)> post;  // a Darwin notification to the keyboard
    platform::Clock* clock = nullptr;                   // the system clock when none
    RequestLogger log;
  };

  // `manager` outlives the services.
  KeyboardRequestServices(TethraSessionManager& manager, const Stores& stores);

  // Makes the services the bodies of the manager's sentence and word prediction requests; they
  // must outlive its use of them.
  void installIn(TethraSessionManager& manager);

  SentencePredictionService sentences;
  WordPredictionService words;
};

// The process's services over its stores, catalogue, URL session and app group, made when the
// first request comes, as `manager`'s request bodies.
void installKeyboardRequestServices(TethraSessionManager& manager);

}  // namespace orvale
