#pragma once
// The stages of a Power Mode run between transcription and the finished result: context
// gathering, knowledge, generation and delivery, and the follow-ups that add versions to the
// session. It holds no state of its own: it works on the orchestrator that owns it, through the
// reference it is given, and that orchestrator's token decides whether a run is still current.

#include "app/powermodes/execution/PowerModeOrchestrator.h"
#include "core/models/PowerModePromptInput.h"
#include "core/models/PowerModeSession.h"
#include "core/protocols/FormattingProvider.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace orvale {

class PowerModeRun {
public:
  enum class Kind { recorded, handedOver };

  explicit PowerModeRun(PowerModeOrchestrator& orchestrator) : o_(orchestrator) {}
  PowerModeRun(const PowerModeRun&) = delete;
  PowerModeRun& operator=(const PowerModeRun&) = delete;

  // Steps from vocabulary to delivery; ends in `complete` or `error` unless ended first.
  boost::asio::awaitable<void> performRun(int run, std::string text, Kind kind,
                                          std::optional<std::set<platform::UUID>> selectedOutputActionIds);
  boost::asio::awaitable<void> processExistingText(std::string text,
                                                   std::optional<std::set<platform::UUID>> selectedOutputActionIds);

  boost::asio::awaitable<std::string> runGenerationTask(std::string userInput);
  boost::asio::awaitable<std::optional<std::string>> generateStreamingOutput(std::string userInput, bool isRegeneration);
  boost::asio::awaitable<std::string> generateOutput(std::string userInput, bool isRegeneration);
  PowerModePromptInput makePromptInput(const std::string& userInput) const;
  boost::asio::awaitable<void> answerQuestion(std::string answer);
  boost::asio::awaitable<void> regenerate();

private:
  boost::asio::awaitable<void> gatherKnowledge(int run, std::string text, Kind kind);
  boost::asio::awaitable<void> deliver(int run, const std::string& input, const std::string& output, Kind kind,
                                       const std::optional<std::set<platform::UUID>>& selectedOutputActionIds);
  boost::asio::awaitable<void> finishFollowUp(int run, std::string userInput, bool isRegeneration, bool countUsage);
  std::shared_ptr<FormattingProvider> checkedProvider(std::shared_ptr<FormattingProvider> provider) const;
  // The run's language model over its choices (the mode's own, the run's context's override,
  // Default Providers, the selected provider); what could not serve goes to the run's notices.
  std::shared_ptr<FormattingProvider> chosenLanguageModel();
  std::pair<std::string, std::string> prompts(const std::string& userInput, bool isRegeneration) const;
  PowerModeResult makeResult(const std::string& userInput, const std::string& output) const;

  PowerModeOrchestrator& o_;
};

}  // namespace orvale
