/*
 * Keeps one flag for whether this process's audio session is active, and lets that flag decide
 * which requests reach the backend. Configuration and activation translate backend errors into
 * TranscriptionError, while pre-warming and deactivation log them instead. Interruption notices
 * change the same flag from the other side: a beginning clears it, and an ending that allows
 * resumption goes through activate() again. The flag has no lock, so callers must stay on the main
 * executor.
 */
#include "app/audio/AudioSessionManager.h"

#include "core/LogSanitizer.h"
#include "core/models/TranscriptionError.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvale {

namespace asio = boost::asio;
using platform::AudioSessionError;
using platform::RecordPermission;

AudioSessionManager& AudioSessionManager::shared() {
  static AudioSessionManager manager(platform::AudioSession::shared());
  return manager;
}

AudioSessionManager::AudioSessionManager(std::shared_ptr<platform::AudioSession> audioSession, AudioLog log)
    : audioSession_(std::move(audioSession)), log_(audioLogOrShared(std::move(log))) {
  // Notices arrive on the main executor, so the flag is only ever touched there.
  interruptionObserver_ =
      audioSession_->interruptions().connect([this](const platform::InterruptionNotice& n) { handleInterruption(n); });
}

// The observer is declared last, so it is destroyed before the handler, log and session that its
// callback uses.
AudioSessionManager::~AudioSessionManager() = default;

void AudioSessionManager::configureAudioSession() {
  try {
    audioSession_->setCategory(platform::AudioSessionCategory::playAndRecord, platform::AudioSessionMode::defaultMode,
                               categoryOptions);
    audioSession_->setPreferredSampleRate(preferredSampleRate);
    audioSession_->setPreferredIOBufferDuration(preferredIOBufferDuration);
  } catch (const AudioSessionError& e) {
    throw TranscriptionError::audioSessionConfigurationFailed(e.what());
  }
}

void AudioSessionManager::activate() {
  if (isSessionActive_) return;
  try {
    audioSession_->setActive(true);
  } catch (const AudioSessionError& e) {
    throw TranscriptionError::audioSessionConfigurationFailed(std::string("Failed to activate: ") + e.what());
  }
  // Set only once the backend has accepted; after a failure the flag stays false and the next call
  // tries again.
  isSessionActive_ = true;
}

void AudioSessionManager::deactivate() {
  if (!isSessionActive_) return;
  try {
    audioSession_->setActive(false, platform::AudioSessionOptions::notifyOthersOnDeactivation);
    // A backend that refuses leaves the flag true, so a later deactivate() calls it again instead
    // of returning early.
    isSessionActive_ = false;
  } catch (const AudioSessionError& e) {
    log_("Failed to deactivate session: " + LogSanitizer::sanitizeError(e), "Audio", LogEntry::LogLevel::warning);
  }
}

void AudioSessionManager::preWarm() {
  try {
    configureAudioSession();
  } catch (const std::exception& e) {
    log_("Pre-warm failed: " + LogSanitizer::sanitizeError(e), "Audio", LogEntry::LogLevel::warning);
  }
}

RecordPermission AudioSessionManager::recordPermission() const { return audioSession_->recordPermission(); }

asio::awaitable<bool> AudioSessionManager::requestRecordPermission() {
  auto permission = audioSession_->recordPermission();
  if (permission != RecordPermission::undetermined) co_return permission == RecordPermission::granted;
  // The copy keeps the session alive while the prompt is open, and nothing after this point uses
  // the manager itself.
  auto session = audioSession_;
  auto prompt = [session](auto handler) {
    // The completion handler can only be moved, so a shared_ptr carries it into a callback that
    // may have to be copyable.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    session->requestRecordPermission([shared](bool granted) {
      auto executor = asio::get_associated_executor(*shared);
      // Posting to the handler's own executor resumes the coroutine there, whichever thread the
      // answer arrives on.
      asio::post(executor, [shared, granted]() mutable { std::move (*shared)(granted); });
    });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(prompt),
                                                                                     asio::use_awaitable);
}

void AudioSessionManager::checkRecordPermission() const {
  switch (audioSession_->recordPermission()) {
    case RecordPermission::granted:
      return;
    case RecordPermission::undetermined:
      throw TranscriptionError(TranscriptionError::Kind::microphonePermissionNotDetermined);
    default:
      throw TranscriptionError(TranscriptionError::Kind::microphonePermissionDenied);
  }
}

void AudioSessionManager::handleInterruption(const platform::InterruptionNotice& notice) {
  if (!notice.type) return;
  if (*notice.type == platform::InterruptionNotice::began) {
    // The backend is not called here. Clearing the flag is what makes the next activate() a real
    // request.
    isSessionActive_ = false;
    if (interruptionHandler_) interruptionHandler_(true);
    return;
  }
  if (*notice.type != platform::InterruptionNotice::ended) return;
  // An ending without permission to resume does nothing at all: no activation, and no call to the
  // handler.
  if (!notice.options || (*notice.options & platform::InterruptionNotice::shouldResume) == 0) return;
  try {
    activate();
  } catch (const TranscriptionError&) {
    // A failed reactivation is not reported; the flag stays false.
  }
  // The handler hears false even when reactivation failed, so it has to ask isSessionActive()
  // before relying on the session.
  if (interruptionHandler_) interruptionHandler_(false);
}

}  // namespace orvale
