/*
 * Connects a session's capture stream to one replaceable tap handler. The stream's callback holds
 * the tap weakly and takes its mutex for each buffer, so handlers can be swapped or removed while
 * capture runs.
 */
#include "platform/audio/AudioEngine.h"

namespace orvale::platform {

AudioEngine::AudioEngine(std::shared_ptr<AudioSession> session) : session_(std::move(session)) {}

AudioEngine::~AudioEngine() {
  removeTap();
  stop();
}

AudioStreamFormat AudioEngine::inputFormat() { return session_->inputFormat(); }

void AudioEngine::installTap(std::size_t bufferSize, TapHandler handler) {
  MutexLock lock(tap_->mutex);
  bufferSize_ = bufferSize;
  tap_->handler = std::move(handler);
}

void AudioEngine::removeTap() {
  // The capture thread holds the mutex for the whole handler call.
  MutexLock lock(tap_->mutex);
  tap_->handler = nullptr;
}

void AudioEngine::start(CaptureFailureHandler onFailure) {
  // A second start keeps the running stream, and its new failure handler is dropped.
  if (stream_) return;
  std::size_t frames = bufferSize_;
  // Without a requested size, a buffer is a tenth of a second: 4800 frames at 48000 Hz.
  if (frames == 0) frames = static_cast<std::size_t>(session_->inputFormat().sampleRate / 10);
  std::weak_ptr<Tap> weakTap = tap_;
  stream_ = session_->startCapture(
      frames,
      [weakTap](const AudioPCMBuffer& buffer) {
        auto tap = weakTap.lock();
        if (!tap) return;
        MutexLock lock(tap->mutex);
        if (tap->handler) tap->handler(buffer);
      },
      std::move(onFailure));
}

void AudioEngine::stop() { stream_.reset(); }

}  // namespace orvale::platform
