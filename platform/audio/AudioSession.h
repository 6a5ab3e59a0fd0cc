#pragma once
// The process's audio backend: record permission, session configuration and activation, the
// list of inputs and the preferred one, route-change and interruption notices, and capture of
// the microphone as float buffers. The backend is chosen once per process:
// - PulseAudio (the default; PipeWire desktops serve it too);
// - ORVALE_AUDIO_INPUT=file:PATH plays a decodable audio file as the microphone;
// - tests inject their own (tests/support/SyntheticAudioInput).
// Notices are delivered on the notification executor given at creation (the main loop),
// never on the backend's own threads.

#include "platform/Signal.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::platform {

// A backend call failed; what() is the backend's own description.
// What to do when no sound server answers: the words of the README's line, shown wherever
// recording fails for it.
inline constexpr const char* kSoundServerHint =
    "Start the PulseAudio sound server, or PipeWire's pulse server (pipewire-pulse), then try again.";

class AudioSessionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class RecordPermission { undetermined, denied, granted };

enum class AudioSessionCategory { playAndRecord };
enum class AudioSessionMode { defaultMode };

// Category options and deactivation options, the platform's numbers.
namespace AudioSessionOptions {
constexpr unsigned allowBluetooth = 4;
constexpr unsigned defaultToSpeaker = 8;
constexpr unsigned allowBluetoothA2DP = 32;
constexpr unsigned notifyOthersOnDeactivation = 1;
}  // namespace AudioSessionOptions

enum class AudioPortType { builtInMic, headsetMic, headphones, bluetoothHFP, bluetoothA2DP, bluetoothLE, usbAudio, unknown };

// One input of the session: `uid` names it for the backend, `portName` is shown to people.
struct AudioPortDescription {
  std::string uid;
  std::string portName;
  AudioPortType portType = AudioPortType::unknown;
  bool operator==(const AudioPortDescription&) const = default;
};

// A route change as the platform posts it; the reason may be missing.
struct RouteChangeNotice {
  std::optional<unsigned> reason;
};

// An interruption as the platform posts it: type 1 began, 0 ended; options bit 0 asks to resume.
struct InterruptionNotice {
  std::optional<unsigned> type;
  std::optional<unsigned> options;
  static constexpr unsigned began = 1;
  static constexpr unsigned ended = 0;
  static constexpr unsigned shouldResume = 1;
};

struct AudioStreamFormat {
  double sampleRate = 0;
  int channelCount = 0;
  bool operator==(const AudioStreamFormat&) const = default;
};

// One captured buffer: interleaved float samples in the source's native format.
struct AudioPCMBuffer {
  AudioStreamFormat format;
  std::span<const float> samples;  // frameLength * channelCount values
  std::size_t frameLength = 0;
  float sample(std::size_t frame, int channel) const {
    return samples[frame * static_cast<std::size_t>(format.channelCount) + static_cast<std::size_t>(channel)];
  }
};

using CaptureHandler = std::function<void(const AudioPCMBuffer&)>;
// The capture ended by itself (the server went away, the device failed); on the notification executor.
using CaptureFailureHandler = std::function<void(const std::string& description)>;

// A running capture. Destroying it stops the capture and returns only when no call of its
// handler is running any more.
class CaptureStream {
public:
  virtual ~CaptureStream() = default;
};

class AudioSession : public std::enable_shared_from_this<AudioSession> {
public:
  explicit AudioSession(boost::asio::any_io_executor notifications) : notifications_(std::move(notifications)) {}
  virtual ~AudioSession() = default;
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  // The process's backend, chosen from the environment on first use; notices on the main loop.
  static std::shared_ptr<AudioSession> shared();
  // A new backend chosen from ORVALE_AUDIO_INPUT: PulseAudio when unset, a file for
  // "file:PATH"; any other value gives a backend whose configuration fails naming the variable.
  static std::shared_ptr<AudioSession> fromEnvironment(boost::asio::any_io_executor notifications);

  virtual RecordPermission recordPermission() = 0;
  // Asks the user when undetermined; `completion` runs on the notification executor.
  virtual void requestRecordPermission(std::function<void(bool)> completion) = 0;

  // Each throws AudioSessionError.
  virtual void setCategory(AudioSessionCategory category, AudioSessionMode mode, unsigned options) = 0;
  virtual void setPreferredSampleRate(double hertz) = 0;
  virtual void setPreferredIOBufferDuration(double seconds) = 0;
  virtual void setActive(bool active, unsigned options = 0) = 0;

  // The inputs, or nothing when the backend cannot list them.
  virtual std::optional<std::vector<AudioPortDescription>> availableInputs() = 0;
  // The inputs of the current route; the first is the one recording would use by default.
  virtual std::vector<AudioPortDescription> currentRouteInputs() = 0;
  // Throws AudioSessionError.
  virtual void setPreferredInput(const std::optional<AudioPortDescription>& port) = 0;
  virtual std::optional<AudioPortDescription> preferredInput() = 0;

  // The native format of the input the capture would record from. Throws AudioSessionError.
  virtual AudioStreamFormat inputFormat() = 0;
  // Starts capturing in buffers of about `framesPerBuffer` native frames; `onBuffer` runs on
  // the backend's audio thread. Throws AudioSessionError.
  virtual std::unique_ptr<CaptureStream> startCapture(std::size_t framesPerBuffer, CaptureHandler onBuffer,
                                                      CaptureFailureHandler onFailure) = 0;

  // Connect and disconnect on the notification executor only.
  Signal<const RouteChangeNotice&>& routeChanges() { return routeChanges_; }
  Signal<const InterruptionNotice&>& interruptions() { return interruptions_; }

  const boost::asio::any_io_executor& notificationExecutor() const { return notifications_; }

protected:
  // From any thread: delivered later on the notification executor while this session lives.
  void postRouteChange(RouteChangeNotice notice);
  void postInterruption(InterruptionNotice notice);
  void postToNotifications(std::function<void()> fn);

private:
  boost::asio::any_io_executor notifications_;
  Signal<const RouteChangeNotice&> routeChanges_;
  Signal<const InterruptionNotice&> interruptions_;
};

}  // namespace orvale::platform
