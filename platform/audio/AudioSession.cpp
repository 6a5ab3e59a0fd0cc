/*
 * Chooses the process's audio backend from ORVALE_AUDIO_INPUT and carries backend events to the
 * notification executor. A malformed value still yields a session, whose configuration calls throw
 * the explanation, so callers handle it like any other audio failure. Events are posted with weak
 * references: a queued one neither keeps its session alive nor runs after the session is gone.
 */
#include "platform/audio/AudioSession.h"

#include "platform/MainLoop.h"
#include "platform/audio/FileAudioSession.h"
#include "platform/audio/PulseAudioSession.h"

#include <boost/asio/post.hpp>

#include <cstdlib>
#include <string_view>

namespace orvale::platform {

namespace {

// A backend whose every configuration fails with one message (a bad ORVALE_AUDIO_INPUT).
class MisconfiguredAudioSession final : public AudioSession {
public:
  MisconfiguredAudioSession(boost::asio::any_io_executor notifications, std::string message)
      : AudioSession(std::move(notifications)), message_(std::move(message)) {}
  // Permission is granted so that a caller proceeds to configuration, where the exception carries
  // the message.
  RecordPermission recordPermission() override { return RecordPermission::granted; }
  void requestRecordPermission(std::function<void(bool)> completion) override {
    postToNotifications([completion = std::move(completion)] { completion(true); });
  }
  void setCategory(AudioSessionCategory, AudioSessionMode, unsigned) override { fail(); }
  void setPreferredSampleRate(double) override { fail(); }
  void setPreferredIOBufferDuration(double) override { fail(); }
  void setActive(bool, unsigned) override { fail(); }
  std::optional<std::vector<AudioPortDescription>> availableInputs() override { return std::nullopt; }
  std::vector<AudioPortDescription> currentRouteInputs() override { return {}; }
  void setPreferredInput(const std::optional<AudioPortDescription>&) override { fail(); }
  std::optional<AudioPortDescription> preferredInput() override { return std::nullopt; }
  AudioStreamFormat inputFormat() override { fail(); }
  std::unique_ptr<CaptureStream> startCapture(std::size_t, CaptureHandler, CaptureFailureHandler) override { fail(); }

private:
  // Being noreturn lets the overrides that must return a value consist of this call alone.
  [[noreturn]] void fail() const { throw AudioSessionError(message_); }
  std::string message_;
};

}  // namespace

std::shared_ptr<AudioSession> AudioSession::shared() {
  // The static is initialised once, even under concurrent first calls, so later changes to the
  // variable have no effect on it.
  static const std::shared_ptr<AudioSession> session = fromEnvironment(MainLoop::executor());
  return session;
}

std::shared_ptr<AudioSession> AudioSession::fromEnvironment(boost::asio::any_io_executor notifications) {
  const char* input = std::getenv("ORVALE_AUDIO_INPUT");
  // An empty variable counts as unset.
  if (input == nullptr || *input == '\0') return std::make_shared<PulseAudioSession>(std::move(notifications));
  constexpr std::string_view filePrefix = "file:";
  std::string_view value(input);
  // The path must not be empty: "file:/tmp/a.wav" opens /tmp/a.wav, while a bare "file:" falls
  // through to the misconfigured backend.
  if (value.starts_with(filePrefix) && value.size() > filePrefix.size())
    return std::make_shared<FileAudioSession>(std::move(notifications), std::string(value.substr(filePrefix.size())));
  return std::make_shared<MisconfiguredAudioSession>(
      std::move(notifications), "ORVALE_AUDIO_INPUT must be file:PATH (or unset for the sound server), not \"" +
                                    std::string(value) + "\"");
}

void AudioSession::postToNotifications(std::function<void()> fn) {
  // The session must be owned by a shared_ptr for this to work; otherwise the weak reference is
  // empty and the function is dropped when its turn comes.
  std::weak_ptr<AudioSession> weak = weak_from_this();
  boost::asio::post(notifications_, [weak, fn = std::move(fn)] {
    if (auto self = weak.lock()) fn();
  });
}

void AudioSession::postRouteChange(RouteChangeNotice notice) {
  std::weak_ptr<AudioSession> weak = weak_from_this();
  boost::asio::post(notifications_, [weak, notice] {
    // The locked pointer keeps the session, and with it the signal, alive until every listener has
    // been called.
    if (auto self = weak.lock()) self->routeChanges_.emit(notice);
  });
}

void AudioSession::postInterruption(InterruptionNotice notice) {
  std::weak_ptr<AudioSession> weak = weak_from_this();
  boost::asio::post(notifications_, [weak, notice] {
    if (auto self = weak.lock()) self->interruptions_.emit(notice);
  });
}

}  // namespace orvale::platform
