#pragma once
// The process's owner of the audio session for the two dictation recorders: configuration,
// activation (tracked, so that only its own activation is undone), record permission and
// interruptions. Main-thread object: every operation and the interruption handling run on
// the main executor (the session delivers its notices there).

#include "app/audio/AudioLog.h"
#include "platform/audio/AudioSession.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace orvale {

class AudioSessionManager {
public:
  static constexpr double preferredSampleRate = 16'000;
  static constexpr double preferredIOBufferDuration = 0.005;
  static constexpr unsigned categoryOptions =
      platform::AudioSessionOptions::allowBluetooth | platform::AudioSessionOptions::defaultToSpeaker;  // 12

  // Over the process's audio backend, on the main loop, logging to the shared log.
  static AudioSessionManager& shared();

  explicit AudioSessionManager(std::shared_ptr<platform::AudioSession> audioSession, AudioLog log = {});
  ~AudioSessionManager();
  AudioSessionManager(const AudioSessionManager&) = delete;
  AudioSessionManager& operator=(const AudioSessionManager&) = delete;

  const std::shared_ptr<platform::AudioSession>& audioSession() const { return audioSession_; }
  bool isSessionActive() const { return isSessionActive_; }
  void setInterruptionHandler(std::function<void(bool)> handler) { interruptionHandler_ = std::move(handler); }

  // Throws TranscriptionError (audioSessionConfigurationFailed).
  void configureAudioSession();
  // Throws TranscriptionError (audioSessionConfigurationFailed, "Failed to activate: ...").
  void activate();
  void deactivate();
  // Configures without activating; a failure is only logged.
  void preWarm();
  platform::RecordPermission recordPermission() const;
  // Prompts only when undetermined; resumes on the caller's executor.
  boost::asio::awaitable<bool> requestRecordPermission();
  // Throws TranscriptionError unless the permission is granted.
  void checkRecordPermission() const;
  void handleInterruption(const platform::InterruptionNotice& notice);

private:
  std::shared_ptr<platform::AudioSession> audioSession_;
  bool isSessionActive_ = false;
  std::function<void(bool)> interruptionHandler_;
  AudioLog log_;
  platform::ScopedConnection interruptionObserver_;
};

}  // namespace orvale
