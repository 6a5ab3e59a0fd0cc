#pragma once
// The PulseAudio backend: one threaded main loop and one context per session, connected when
// the session is configured (and again after the server went away). Inputs are the server's
// sources except monitors; the default route's input is the server's default source; the
// capture records from the preferred source, else from the default one. Source and server
// events become route changes; a lost connection or a suspended or corked capture becomes an
// interruption. PulseAudio has no per-app microphone grant, so permission reads as granted
// unless the server refused access.

#include "platform/audio/AudioSession.h"

#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;

namespace orvale::platform {

class PulseAudioSession final : public AudioSession {
public:
  // `server` as PulseAudio spells it ("unix:/path"); nothing means PULSE_SERVER, else the
  // user's own server.
  explicit PulseAudioSession(boost::asio::any_io_executor notifications, std::optional<std::string> server = std::nullopt);
  ~PulseAudioSession() override;

  RecordPermission recordPermission() override;
  void requestRecordPermission(std::function<void(bool)> completion) override;
  void setCategory(AudioSessionCategory category, AudioSessionMode mode, unsigned options) override;
  void setPreferredSampleRate(double hertz) override;
  void setPreferredIOBufferDuration(double seconds) override;
  void setActive(bool active, unsigned options) override;
  std::optional<std::vector<AudioPortDescription>> availableInputs() override;
  std::vector<AudioPortDescription> currentRouteInputs() override;
  void setPreferredInput(const std::optional<AudioPortDescription>& port) override;
  std::optional<AudioPortDescription> preferredInput() override;
  AudioStreamFormat inputFormat() override;
  std::unique_ptr<CaptureStream> startCapture(std::size_t framesPerBuffer, CaptureHandler onBuffer,
                                              CaptureFailureHandler onFailure) override;

  // The capture request the configuration made (hertz, seconds).
  double preferredSampleRate() const;
  double preferredIOBufferDuration() const;

  // Internal: the server's state as one snapshot.
  struct Source;

private:
  class Capture;
  // Both run with the main loop locked.
  void connectLocked();
  // Detaches the callbacks and drops the server connection, if any (loop lock held).
  void releaseContextLocked();
  std::vector<Source> sourcesLocked();
  std::string defaultSourceLocked();
  std::optional<Source> captureSourceLocked();
  friend struct PulseCallbacks;

  std::optional<std::string> server_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool connected_ = false;
  bool accessRefused_ = false;
  bool active_ = false;
  std::optional<AudioPortDescription> preferred_;
  double preferredRate_ = 0;
  double preferredBuffer_ = 0;
};

}  // namespace orvale::platform
