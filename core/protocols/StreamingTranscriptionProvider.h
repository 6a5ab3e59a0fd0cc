#pragma once
// Live speech-to-text sessions: audio goes in while the user speaks, partial and final
// transcripts come out through signals (and an optional listener).

#include "core/models/AIProvider.h"
#include "core/models/Language.h"
#include "core/models/TranscriptionError.h"
#include "platform/Bytes.h"
#include "platform/Signal.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvale {

namespace asio = boost::asio;

// The state of a live session: disconnected, connecting, connected, reconnecting with its
// attempt number, or failed with a message. Equal when the case and the payload are.
struct StreamingConnectionState {
  struct Disconnected {
    bool operator==(const Disconnected&) const = default;
  };
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Connected {
    bool operator==(const Connected&) const = default;
  };
  struct Reconnecting {
    int attempt = 0;
    bool operator==(const Reconnecting&) const = default;
  };
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };
  std::variant<Disconnected, Connecting, Connected, Reconnecting, Error> value;

  static StreamingConnectionState disconnected() { return {Disconnected{}}; }
  static StreamingConnectionState connecting() { return {Connecting{}}; }
  static StreamingConnectionState connected() { return {Connected{}}; }
  static StreamingConnectionState reconnecting(int attempt) { return {Reconnecting{attempt}}; }
  static StreamingConnectionState error(std::string message) { return {Error{std::move(message)}}; }

  bool operator==(const StreamingConnectionState&) const = default;
};

// A listener of a live session, notified right after the matching event.
class StreamingTranscriptionDelegate {
public:
  virtual ~StreamingTranscriptionDelegate() = default;
  virtual void didReceivePartialTranscript(const std::string& text) = 0;
  virtual void didReceiveFinalTranscript(const std::string& text) = 0;
  virtual void didFail(const TranscriptionError& error) = 0;
  virtual void didChangeConnectionState(const StreamingConnectionState& state) = 0;
};

class StreamingTranscriptionProvider {
public:
  // 16-bit signed little-endian mono PCM at this rate unless `connect` is given another.
  static constexpr int defaultSampleRate = 16000;

  virtual ~StreamingTranscriptionProvider() = default;

  virtual AIProvider providerId() const = 0;
  virtual bool isConfigured() const = 0;
  virtual bool supportsStreaming() const { return true; }
  virtual StreamingConnectionState connectionState() const = 0;

  // Held without ownership: the listener is not kept alive by the session.
  std::weak_ptr<StreamingTranscriptionDelegate> delegate;

  // Interim transcripts of the segment being spoken.
  virtual platform::Signal<std::string>& partialTranscriptPublisher() = 0;
  // Each finalized segment, once.
  virtual platform::Signal<std::string>& finalTranscriptPublisher() = 0;
  // One event when the session has ended on the service's side.
  virtual platform::Signal<>& sessionEndedPublisher() = 0;
  // True when each partial is a piece to append; false when it replaces the previous one.
  virtual bool partialsAreDelta() const = 0;

  // Opens the session. Throws TranscriptionError.
  virtual asio::awaitable<void> connect(std::optional<Language> language, int sampleRate,
                                        std::optional<std::string> transcriptionPrompt,
                                        std::optional<std::string> instructions) = 0;
  virtual void sendAudio(const platform::Bytes& pcm) = 0;
  // No more audio: the service flushes and delivers its last final transcripts.
  virtual void finishAudio() = 0;
  // Closes the session at once.
  virtual void disconnect() = 0;
  // The transcript of the current session so far, built from its final transcripts.
  virtual std::string fullTranscript() const = 0;

  asio::awaitable<void> connect(std::optional<Language> language);
  asio::awaitable<void> connect(std::optional<Language> language, int sampleRate);
  asio::awaitable<void> connect(std::optional<Language> language, int sampleRate,
                                std::optional<std::string> transcriptionPrompt);
};

}  // namespace orvale
