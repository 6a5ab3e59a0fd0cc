#pragma once
// What the cloud live speech services share: one WebSocket session at a time, the connection
// state and its listener, partial and final transcripts, the transcript built from the finals,
// the end of the session on the service's side, and reconnecting after a dropped connection.
// Each service adds its own request, messages and replies through the hooks below.
//
// A service derives from WebSocketStreamingServiceOf<itself> (below), which makes it from a
// provider's configuration.
//
// The service runs on the executor it is made with. `sendAudio` may be called from any thread
// (the recorder calls it on its audio thread); `connectionState` and `fullTranscript` may be
// read from any thread. Signals and the listener are notified on the executor.

#include "core/models/AIProviderConfig.h"
#include "core/networking/WebSocketClient.h"
#include "core/protocols/StreamingTranscriptionProvider.h"
#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale {

class WebSocketStreamingService : public StreamingTranscriptionProvider {
public:
  // A dropped connection is re-opened this many times, waiting 1 s, 2 s, 4 s, ... before each.
  static constexpr int maxReconnectAttempts = 3;
  static constexpr double firstReconnectDelay = 1.0;
  // The upgrade, and then the service's confirmation of the session, must each come this fast.
  static constexpr double openTimeout = 10.0;
  static constexpr double sessionReadyTimeout = 10.0;
  // The close code `disconnect` sends.
  static constexpr int goingAwayCloseCode = 1001;

  ~WebSocketStreamingService() override;
  WebSocketStreamingService(const WebSocketStreamingService&) = delete;
  WebSocketStreamingService& operator=(const WebSocketStreamingService&) = delete;

  bool isConfigured() const override { return !apiKey_.empty(); }
  StreamingConnectionState connectionState() const override;
  platform::Signal<std::string>& partialTranscriptPublisher() override { return partialSubject_; }
  platform::Signal<std::string>& finalTranscriptPublisher() override { return finalSubject_; }
  platform::Signal<>& sessionEndedPublisher() override { return sessionEndedSubject_; }

  using StreamingTranscriptionProvider::connect;
  asio::awaitable<void> connect(std::optional<Language> language, int sampleRate,
                                std::optional<std::string> transcriptionPrompt,
                                std::optional<std::string> instructions) override;
  void sendAudio(const platform::Bytes& pcm) override;
  void finishAudio() override;
  // Closes the WebSocket with close code 1001; the transcript so far is kept.
  void disconnect() override;
  std::string fullTranscript() const override;

protected:
  struct SessionOptions {
    std::optional<Language> language;
    int sampleRate = defaultSampleRate;
    std::optional<std::string> transcriptionPrompt;
    std::optional<std::string> instructions;
  };
  struct Request {
    std::string url;
    WebSocketClient::Headers headers;
  };

  WebSocketStreamingService(std::string apiKey, asio::any_io_executor executor, platform::Clock& clock);

  // Hooks, all called on the executor.
  // Refuses options the service cannot take before anything is sent (throws TranscriptionError).
  virtual void validate(const SessionOptions&) const {}
  virtual Request makeRequest(const SessionOptions& options) const = 0;
  // Right after the upgrade: the messages that set the session up.
  virtual void sessionOpened(const SessionOptions&) {}
  // Whether `connect` waits for the service to confirm the session (see `markReady`).
  virtual bool waitsForSessionReady() const { return false; }
  // A new session starts: forget the per-session partial state.
  virtual void resetSessionState() {}
  virtual void handleText(const std::string& text) = 0;
  virtual void encodeAudio(const platform::Bytes& pcm) = 0;
  virtual void sendFinish() = 0;
  // The error a refused upgrade stands for; by default 401 and 403 are an invalid key and any
  // other status a server error with the message the service put in the body.
  virtual TranscriptionError upgradeError(int status, const std::string& body, const SessionOptions& options) const;
  // The error a close with an unexpected code stands for.
  virtual TranscriptionError closeError(int code, const std::string& reason) const;

  // For the hooks.
  void sendText(std::string text);
  void sendBinary(platform::Bytes data);
  void markReady();
  void publishPartial(const std::string& text);
  // Appends a non-empty segment to the transcript (one blank between segments) and publishes it.
  void publishFinal(const std::string& text);
  // A failure that ends the session: while connecting, `connect` throws it; later the state
  // becomes `error` and the listener hears of it.
  void failSession(const TranscriptionError& error);
  // A failure the session survives (one segment could not be transcribed): the listener only.
  void reportFailure(const TranscriptionError& error);
  bool isFinishing() const;
  // The language of the session being opened or running.
  std::optional<Language> sessionLanguage() const;
  const std::string& apiKey() const { return apiKey_; }
  // The comma-separated terms of a vocabulary prompt, trimmed, without empty ones.
  static std::vector<std::string> promptTerms(const std::optional<std::string>& prompt);
  // The process's main loop, the executor of a service made without one.
  static asio::any_io_executor mainLoopExecutor();

private:
  struct Shared;
  static asio::awaitable<void> openSession(std::shared_ptr<Shared> shared);
  static asio::awaitable<void> reconnect(std::shared_ptr<Shared> shared);
  void setState(const StreamingConnectionState& state);
  void notifyState(const StreamingConnectionState& state);
  void endSessionByService();
  void handleClose(int code, const std::string& reason);
  void handleDrop(const std::string& message);
  static WebSocketClient::Events eventsFor(const std::shared_ptr<Shared>& shared, int generation);

  std::string apiKey_;
  platform::Signal<std::string> partialSubject_;
  platform::Signal<std::string> finalSubject_;
  platform::Signal<> sessionEndedSubject_;
  std::shared_ptr<Shared> shared_;
};

// What each cloud live service repeats, written once over its own constants: `Service` names its
// provider (kProvider), the address it opens sessions at (defaultBaseURL) and, when the
// configuration chooses its model, the model taken without one (defaultModel). It is made from
// the key, that model (only when it has one), the address, the executor and the clock.
template <class Service>
class WebSocketStreamingServiceOf : public WebSocketStreamingService {
public:
  // Nothing unless the configuration is the service's provider's and carries a key. Sessions
  // open at `baseURL` (a stand-in's address in tests, or one the environment names).
  static std::unique_ptr<Service> make(const AIProviderConfig& config, asio::any_io_executor executor,
                                       platform::Clock& clock = platform::Clock::system(),
                                       std::string baseURL = std::string(Service::defaultBaseURL)) {
    if (config.provider != Service::kProvider || config.apiKey.empty()) return nullptr;
    if constexpr (requires { Service::defaultModel; })
      return std::make_unique<Service>(config.apiKey, config.transcriptionModel.value_or(std::string(Service::defaultModel)),
                                       std::move(baseURL), std::move(executor), clock);
    else
      return std::make_unique<Service>(config.apiKey, std::move(baseURL), std::move(executor), clock);
  }
  // The same on the main loop.
  static std::unique_ptr<Service> make(const AIProviderConfig& config) { return make(config, mainLoopExecutor()); }

  AIProvider providerId() const override { return Service::kProvider; }

protected:
  WebSocketStreamingServiceOf(std::string apiKey, std::string baseURL, asio::any_io_executor executor,
                              platform::Clock& clock)
      : WebSocketStreamingService(std::move(apiKey), std::move(executor), clock), baseURL_(std::move(baseURL)) {}

  // The address sessions open at, without the session's query.
  const std::string& baseURL() const { return baseURL_; }

private:
  std::string baseURL_;
};

}  // namespace orvale
