#pragma once
// Where and with what the provider factory reaches the services it builds: a base URL per
// provider (the services' own hosts when none is given), the HTTP client, the executor and
// clock of the live sessions, and the device's own engines. The defaults are the real ones;
// tests point them at fake peers and scripted engines.

#include "app/audio/AudioLog.h"
#include "app/catalogue/ProviderStandIns.h"
#include "core/models/AIProvider.h"
#include "platform/Clock.h"
#include "platform/speech/ParakeetEngine.h"
#include "platform/speech/WhisperEngine.h"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvale {

class HTTPClient;
class LocalTranslationManager;
class SpeechRecognizerPool;
namespace platform {
class OnDeviceLanguageModel;
}

struct ProviderEndpoints {
  std::map<AIProvider, std::string> baseURLs;       // the HTTP services
  std::map<AIProvider, std::string> streamingURLs;  // the live (WebSocket) services
  HTTPClient* httpClient = nullptr;                 // HTTPClient::shared() when none
  std::optional<boost::asio::any_io_executor> executor;  // the main loop when none
  platform::Clock* clock = nullptr;                 // the system clock when none
  platform::OnDeviceLanguageModel* languageModel = nullptr;  // the system's model when none
  LocalTranslationManager* translationManager = nullptr;    // the shared manager when none
  SpeechRecognizerPool* recognizers = nullptr;               // the process's recognisers when none
  platform::WhisperEngineLoader whisperLoader;               // this build's loader when empty
  platform::ParakeetEngineLoader parakeetLoader;             // this build's loader when empty
  std::optional<std::filesystem::path> appSupport;           // the app's support folder
  AudioLog log;                                              // the shared log when empty

  HTTPClient& http() const;
  boost::asio::any_io_executor mainExecutor() const;
  platform::Clock& timeSource() const;
  // The given URL for the provider, else the process's environment's, else `fallback`.
  std::string baseURL(AIProvider provider, std::string_view fallback) const;
  std::string streamingURL(AIProvider provider, std::string_view fallback) const;

  // The process's local stand-ins of the services (ProviderStandIns) come after the given URLs.
  static constexpr const char* kBaseURLsVariable = ProviderStandIns::kBaseURLsVariable;
  static constexpr const char* kStreamingURLsVariable = ProviderStandIns::kStreamingURLsVariable;
};

}  // namespace orvale
