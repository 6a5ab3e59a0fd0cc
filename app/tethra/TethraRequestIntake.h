#pragma once
// The keyboard's AI requests a Tethra session takes in: processing the field's text with a
// context or a Power Mode (and translating it when asked), with its answer keys and a history
// record; sentence and word predictions, run by the bodies the start-up gives; the language
// model for those predictions and the sentence-prediction prompt. Main loop only.

#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "core/models/PowerMode.h"
#include "core/models/QuickAction.h"
#include "platform/UUID.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class FormattingProvider;

class DictationRecordStore;
class ProviderFactory;
class RemoteConfigManager;
class SharedSettings;
class TethraKeyboardChannel;
namespace platform {
class UserDefaults;
}  // namespace platform

class TethraRequestIntake : public std::enable_shared_from_this<TethraRequestIntake> {
public:
  using Body = std::function<boost::asio::awaitable<void>()>;
  // What the intake asks of the session it serves.
  struct Session {
    std::function<bool()> isActive;
    // Starts a session without a return app; failures are the session's to log.
    std::function<void()> startInBackground;
    // A sentence prediction has ended without its body letting the setup overlay go.
    std::function<void()> dismissOverlay;
  };
  struct Dependencies {
    const TethraKeyboardChannel* channel = nullptr;
    SharedSettings* settings = nullptr;
    ProviderFactory* providers = nullptr;
    DictationRecordStore* records = nullptr;
    RemoteConfigManager* catalogue = nullptr;  // the costs of a history record
    boost::asio::any_io_executor executor;
    Session session;
    // The bodies of a sentence-prediction and an AI word-prediction request; a request is
    // only logged without one.
    Body prediction;
    Body wordPrediction;
  };
  // Every dependency but the bodies is required; the intake must not outlive them.
  explicit TethraRequestIntake(Dependencies deps);

  // The Darwin handlers: an AI-process request (its text and choices in the suite), a
  // sentence prediction (a background session first when none runs) and a word prediction.
  void handleAIProcessRequest();
  void handleSentencePredictionRequest();
  void handleWordPredictionRequest();
  void setPredictionBodies(Body prediction, Body wordPrediction);

  // The language model for the keyboard's predictions (sentences and AI words): its
  // configuration (none when nothing can serve), with the model chosen for it as its Power Mode
  // model, and its kind. A choice the direct requests do not speak to (the user's own server,
  // this computer's language model) is asked through its service, which is then set. When
  // nothing serves, `notice` says which choice could not (none when none was made).
  struct PredictionProvider {
    std::optional<AIProviderConfig> config;
    AIProvider kind = AIProvider::openAI;
    std::shared_ptr<FormattingProvider> service;
    std::optional<std::string> notice;

    // What the keyboard is told when nothing serves: the choice that could not and what to do,
    // else `noProvider`.
    std::string unservedMessage(std::string_view noProvider) const;
  };
  // The Power Mode task's choices over `context` (else the active context), as every other use
  // of a language model walks them; a choice passed over is logged by the factory.
  PredictionProvider resolvePredictionProvider(const std::optional<ConversationContext>& context = std::nullopt) const;
  // The user prompt of a sentence prediction.
  static std::string buildSentencePredictionPrompt(const std::string& typedText, const std::string& userInformation,
                                                   const std::string& contextMemory, const std::string& contextName,
                                                   const std::optional<std::string>& screenContent,
                                                   const std::vector<QuickAction>& quickActions);
  static constexpr std::size_t kScreenContentLimit = 1500;
  // Clears the error and the processing flag of a sentence prediction in `defaults`.
  static void clearSentencePredictionFlags(platform::UserDefaults* defaults);
  // The end of opening the source app after sentence predictions.
  void sentencePredictionReturned(bool opened);

  // The processing step of an AI-process request, with a context or a Power Mode. A context's
  // instructions are formatting in that context (its formatting override, then Default
  // Providers' formatting choice…); a Power Mode takes its own provider first, then the active
  // context's AI override and the Power Mode choices. `used`, when given, receives the provider
  // that answered. Throw TranscriptionError::providerNotConfigured or the provider's error.
  boost::asio::awaitable<std::string> aiProcessWithContext(std::string text, ConversationContext context,
                                                           AIProvider* used = nullptr);
  boost::asio::awaitable<std::string> aiProcessWithPowerMode(std::string text, PowerMode powerMode, AIProvider* used = nullptr);
  // One history record of an AI-process request, with its estimated cost; never throws.
  void saveAIProcessHistory(const std::string& input, const std::string& result,
                            const std::optional<ConversationContext>& context, const std::optional<PowerMode>& powerMode,
                            AIProvider provider, double processingSeconds, std::optional<Language> translatedTo);

  // The conversation context of `id`: the user's stored ones first, then the presets.
  static std::optional<ConversationContext> storedOrPresetContext(const SharedSettings& settings, const platform::UUID& id);

private:
  boost::asio::awaitable<void> process(std::string text, std::optional<std::string> contextId,
                                       std::optional<std::string> powerModeId, std::optional<std::string> translateTo,
                                       int run);
  void answerAIProcess(int run, const std::optional<std::string>& result);

  Dependencies deps_;
  const TethraKeyboardChannel& channel_;
  int aiProcessRun_ = 0;
};

}  // namespace orvale
