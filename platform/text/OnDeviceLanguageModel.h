#pragma once
// The device's own language model: whether it can run, a session opened with instructions,
// one complete reply to a prompt, and a reply that grows until it is complete. This machine
// has no such model and no weights can be had for one, so the system's model reports itself
// unavailable; tests stand in a scripted model.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace orvale::platform {

enum class LanguageModelAvailability {
  available,
  deviceNotEligible,
  intelligenceNotEnabled,
  modelNotReady,
  unavailableOtherReason,
};

class LanguageModelSession {
public:
  virtual ~LanguageModelSession() = default;
  // The whole reply. Throws std::exception on a generation failure.
  virtual boost::asio::awaitable<std::string> respond(std::string prompt) = 0;
  // Awaits `snapshot` with the reply so far each time it grows (each call carries the whole
  // reply, not the piece), then returns once the reply is complete. Throws like `respond`.
  using SnapshotHandler = std::function<boost::asio::awaitable<void>(std::string snapshot)>;
  virtual boost::asio::awaitable<void> streamResponse(std::string prompt, SnapshotHandler snapshot) = 0;
};

class OnDeviceLanguageModel {
public:
  virtual ~OnDeviceLanguageModel() = default;
  virtual LanguageModelAvailability availability() const = 0;
  // A new session with no tools and these instructions.
  virtual std::unique_ptr<LanguageModelSession> makeSession(std::string instructions) = 0;

  // The system's default model: none is installed on this machine, so it is unavailable for
  // "any other reason" and makes no sessions.
  static OnDeviceLanguageModel& systemDefault();
};

}  // namespace orvale::platform
