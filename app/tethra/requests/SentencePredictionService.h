#pragma once
// The app's side of the keyboard's sentence suggestions: quick-reply suggestions shaped by the
// user's quick actions, or free sentences. It reads the request from the app group, decides
// whether the active context allows predictions, picks the quick actions, takes fresh screen
// text when screen context is on, asks the language model chosen for it (the Power Mode
// choices over the request's context) through the direct requests,
// writes the answer back, records it with its estimated cost and posts
// "com.orvale.tethra.sentencePredictionReady". Main loop only.

#include "app/tethra/TethraRequestIntake.h"
#include "app/tethra/requests/KeyboardAnswer.h"
#include "core/models/AIProvider.h"
#include "core/models/QuickAction.h"
#include "core/models/QuickSuggestion.h"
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
class ScreenContextCapture;
class SharedSettings;

class SentencePredictionService {
public:
  static constexpr std::string_view kLogCategory = "Tethra";
  static constexpr std::string_view kNoProviderMessage =
      "No AI provider configured. Add one for Power Mode in the Orvale app, under Settings \u203A Transcription & AI.";
  static constexpr double kScreenContextTimeoutSeconds = 3;
  // The price model when the configuration and the provider name none.
  static constexpr std::string_view kFallbackPriceModel = "gpt-4o-mini";

  struct Dependencies {
    std::shared_ptr<platform::UserDefaults> sharedDefaults;  // none: nothing is read or written
    SharedSettings* settings = nullptr;
    DirectLanguageModelRequests* requests = nullptr;
    // The provider, configuration and model to ask for the request's context (the session
    // manager's choice).
    std::function<TethraRequestIntake::PredictionProvider(const std::optional<ConversationContext>&)> provider;
    DictationRecordStore* records = nullptr;
    RemoteConfigManager* catalogue = nullptr;
    ScreenContextCapture* screenCapture = nullptr;
    std::function<void(std::string_view name)> post;  // a Darwin notification to the keyboard
    // After the answer is announced: the overlay of a keyboard action goes away.
    std::function<void()> finished;
    platform::Clock* clock = nullptr;
    RequestLogger log;
  };

  explicit SentencePredictionService(Dependencies deps);

  // The body of a request: reads the keys and runs.
  boost::asio::awaitable<void> processSentencePredictionRequest();
  // One whole run; every outcome reaches the keyboard through the app group. Never throws.
  boost::asio::awaitable<void> generateSentencePredictions(std::string typingContext,
                                                           std::optional<std::string> activeContextName,
                                                           std::optional<std::string> activeContextId,
                                                           std::optional<std::string> requestId = std::nullopt);
  // The suggestions the reply holds for `quickActions`, in their order.
  static std::vector<QuickSuggestion> parseQuickSuggestions(std::string_view reply,
                                                            const std::vector<QuickAction>& quickActions);

private:
  void announce(bool current);
  void recordPrediction(const std::string& typingContext, const std::string& prompt,
                        const std::vector<std::string>& sentences, AIProvider provider,
                        const std::optional<std::string>& priceModel, const std::optional<std::string>& activeContextName,
                        double duration);
  Dependencies deps_;
  KeyboardAnswer answer_;
};

}  // namespace orvale
