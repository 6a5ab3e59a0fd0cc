#pragma once
// The app's side of the keyboard's AI word completion: it reads the request from the app
// group, asks the chosen language model (the Power Mode choices over the active context) for
// up to five words through the direct requests, writes the words (or the error) back, records
// the request with its estimated cost in the history, and posts
// "com.orvale.aiword.predictionReady". Main loop only.

#include "app/tethra/TethraRequestIntake.h"
#include "app/tethra/requests/KeyboardAnswer.h"
#include "platform/Clock.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class DictationRecordStore;
class DirectLanguageModelRequests;
class RemoteConfigManager;

class WordPredictionService {
public:
  static constexpr std::string_view kLogCategory = "AIPrediction";
  static constexpr std::string_view kNoProviderMessage = "Configure an AI provider in the Orvale app, under Settings \u203A Transcription & AI";
  // The fixed share of a request's prompt in its input-token estimate (characters).
  static constexpr std::size_t kPromptOverheadCharacters = 200;

  struct Dependencies {
    std::shared_ptr<platform::UserDefaults> sharedDefaults;  // none: nothing is read or written
    DirectLanguageModelRequests* requests = nullptr;
    // The provider and configuration to ask (the session manager's choice).
    std::function<TethraRequestIntake::PredictionProvider()> provider;
    DictationRecordStore* records = nullptr;
    RemoteConfigManager* catalogue = nullptr;
    std::function<void(std::string_view name)> post;  // a Darwin notification to the keyboard
    platform::Clock* clock = nullptr;
    RequestLogger log;
  };

  explicit WordPredictionService(Dependencies deps);

  // The body of a request: reads the keys and answers.
  boost::asio::awaitable<void> answerWordPredictionRequest();
  boost::asio::awaitable<void> predictWords(std::string prefix, std::string context, std::string language,
                                            std::optional<std::string> contextName, std::optional<std::string> requestId);
  // `model`: the one the request asked for, which prices it.
  void recordWordPrediction(const std::string& prefix, const std::string& context, const std::vector<std::string>& words,
                            AIProvider provider, const std::string& model, const std::optional<std::string>& contextName,
                            double duration);

private:
  void answerFailure(const std::optional<std::string>& requestId, const std::string& message);
  Dependencies deps_;
  KeyboardAnswer answer_;
};

}  // namespace orvale
