#pragma once
// The AI processing of text the keyboard leaves in the app group and asks for by opening
// orvale://aiprocess: the text rewritten by a conversation context's formatting prompt or a
// Power Mode's instruction, optionally translated, published back in the app group with a
// cross-process notification, and optionally the return to the app the user came from.
// Each accepted request runs as its own task on the main loop; a request a newer one has
// superseded publishes nothing.

#include "app/navigation/RootState.h"
#include "app/navigation/TethraFlows.h"
#include "core/models/ConversationContext.h"
#include "core/models/Language.h"
#include "core/models/PowerMode.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class ProviderFactory;
class SharedSettings;
namespace platform {
class UserDefaults;
}

class AIProcessing : public std::enable_shared_from_this<AIProcessing> {
public:
  static constexpr platform::Clock::Duration kAutoReturnDelay = std::chrono::milliseconds(200);

  struct Dependencies {
    RootState state;
    SharedSettings* settings = nullptr;
    std::shared_ptr<platform::UserDefaults> appGroup;  // none: no request can be read
    std::shared_ptr<ProviderFactory> providers;
    // The Power Mode road, shared with the Tethra session's own answer to the keyboard.
    std::function<boost::asio::awaitable<std::string>(std::string text, PowerMode powerMode)> processWithPowerMode;
    std::function<void()> postResultReady;  // "orvale.aiprocess.resultReady"
    TethraFlows::OpenURL openURL;
    TethraFlows::Logger log;
    platform::Clock* clock = nullptr;
    boost::asio::any_io_executor executor;
  };

  // The request as it was taken from the app group.
  struct Request {
    std::string text;
    std::optional<std::string> contextId, powerModeId;
    bool translateEnabled = false;
    std::optional<Language> targetLanguage;
    bool autoReturn = false;
    std::optional<std::string> sourceAppURLScheme;
  };

  static std::shared_ptr<AIProcessing> create(Dependencies deps);

  // Takes the request and starts its task; returns at once.
  void handleAIProcessURL();

  boost::asio::awaitable<std::string> processWithContext(std::string text, ConversationContext context);
  boost::asio::awaitable<std::string> translateAIResult(std::string text, Language target);

private:
  explicit AIProcessing(Dependencies deps);
  boost::asio::awaitable<void> runAIProcess(Request request, int run);
  boost::asio::awaitable<void> autoReturnAfterAIProcess(std::optional<std::string> sourceAppURLScheme);
  void publish(const std::optional<std::string>& result);
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;

  Dependencies deps_;
  int run_ = 0;
};

}  // namespace orvale
