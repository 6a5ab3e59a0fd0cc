#pragma once
// The capture graph of one recording: an input node with one tap over the session's capture.
// The tap's handler runs on the backend's audio thread; removeTap() returns only when no
// handler call is running, so the owner may drop what the handler uses right after it.

#include "platform/Mutex.h"
#include "platform/audio/AudioSession.h"

#include <memory>

namespace orvale::platform {

using TapHandler = std::function<void(const AudioPCMBuffer&)>;

class AudioEngine {
public:
  explicit AudioEngine(std::shared_ptr<AudioSession> session);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // The native format of the input (bus 0). Throws AudioSessionError.
  AudioStreamFormat inputFormat();
  // `bufferSize` is a request in native frames; the backend may deliver other sizes.
  void installTap(std::size_t bufferSize, TapHandler handler);
  void removeTap();
  // Starts the capture; `onFailure` runs on the notification executor when the capture ends
  // by itself. Throws AudioSessionError.
  void start(CaptureFailureHandler onFailure = {});
  void stop();
  bool isRunning() const { return stream_ != nullptr; }

private:
  struct Tap {
    Mutex mutex;  // held by the capture thread for a whole handler call
    TapHandler handler ORVALE_GUARDED_BY(mutex);
  };
  std::shared_ptr<AudioSession> session_;
  std::shared_ptr<Tap> tap_ = std::make_shared<Tap>();
  std::size_t bufferSize_ = 0;
  std::unique_ptr<CaptureStream> stream_;
};

}  // namespace orvale::platform
