#pragma once
// A scripted audio backend for tests: the permission and the prompt's answer, input ports and
// the route, failures of each call, buffers pushed by the test (delivered on the calling
// thread, as an audio thread would), route changes, interruptions and capture failures; it
// counts the backend calls.

#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/audio/AudioSession.h"

#include <filesystem>

#include <atomic>
#include <map>
#include <string>

namespace orvale::testing {

class SyntheticAudioInput final : public platform::AudioSession {
public:
  explicit SyntheticAudioInput(boost::asio::any_io_executor notifications,
                               platform::AudioStreamFormat format = {48'000, 1});

  // Script.
  platform::RecordPermission permission = platform::RecordPermission::granted;
  bool promptAnswer = true;
  std::optional<std::vector<platform::AudioPortDescription>> inputs = std::vector<platform::AudioPortDescription>{};
  std::vector<platform::AudioPortDescription> route;
  // Calls named here throw AudioSessionError with the text: "setCategory", "setPreferredSampleRate",
  // "setPreferredIOBufferDuration", "activate", "deactivate", "setPreferredInput", "inputFormat", "startCapture".
  std::map<std::string, std::string> failures;
  platform::AudioStreamFormat format;

  // Calls made, by the names above (plus "requestRecordPermission").
  int calls(const std::string& name) const;
  unsigned lastCategoryOptions() const {
    platform::MutexLock lock(mutex_);
    return lastCategoryOptions_;
  }
  std::optional<platform::AudioPortDescription> preferred;
  std::size_t requestedFrames() const {
    platform::MutexLock lock(mutex_);
    return requestedFrames_;
  }
  bool capturing() const;

  // Hands one buffer (interleaved) to the running capture's handler on this thread; false
  // when no capture runs.
  bool push(const std::vector<float>& interleaved);
  void postRoute(std::optional<unsigned> reason) { postRouteChange(platform::RouteChangeNotice{reason}); }
  void postInterrupt(std::optional<unsigned> type, std::optional<unsigned> options = std::nullopt) {
    postInterruption(platform::InterruptionNotice{type, options});
  }
  // A source that plays a signal as tap buffers of `framesPerBuffer` frames as fast as they
  // are taken. Before each buffer `clock` (when given) moves on by the buffer's length; after
  // each, `taken(index)` runs: it waits until the consumer has the buffer (so nothing piles up)
  // and returns false to stop early. While no capture runs the buffers are lost, and their time
  // still passes. Returns how many buffers a capture took.
  using SampleSource = std::function<float(std::size_t frame, int channel)>;
  std::size_t play(std::size_t frames, std::size_t framesPerBuffer, const SampleSource& sample,
                   platform::ManualClock* clock, const std::function<bool(std::size_t)>& taken);
  // The same with the audio of a decodable file as the signal (in every channel), decoded a
  // minute at a time at the input's rate.
  std::size_t playFile(const std::filesystem::path& file, std::size_t framesPerBuffer, platform::ManualClock* clock,
                       const std::function<bool(std::size_t)>& taken);

  // Ends the running capture by itself, as a lost server would.
  void failCapture(const std::string& description);

  platform::RecordPermission recordPermission() override { return permission; }
  void requestRecordPermission(std::function<void(bool)> completion) override;
  void setCategory(platform::AudioSessionCategory, platform::AudioSessionMode, unsigned options) override;
  void setPreferredSampleRate(double hertz) override;
  void setPreferredIOBufferDuration(double seconds) override;
  void setActive(bool active, unsigned options) override;
  std::optional<std::vector<platform::AudioPortDescription>> availableInputs() override { return inputs; }
  std::vector<platform::AudioPortDescription> currentRouteInputs() override { return route; }
  void setPreferredInput(const std::optional<platform::AudioPortDescription>& port) override;
  std::optional<platform::AudioPortDescription> preferredInput() override { return preferred; }
  platform::AudioStreamFormat inputFormat() override;
  std::unique_ptr<platform::CaptureStream> startCapture(std::size_t framesPerBuffer, platform::CaptureHandler onBuffer,
                                                        platform::CaptureFailureHandler onFailure) override;

private:
  struct Capture;
  void count(const std::string& name);
  void maybeFail(const std::string& name);

  mutable platform::Mutex mutex_;
  std::map<std::string, int> calls_ ORVALE_GUARDED_BY(mutex_);
  unsigned lastCategoryOptions_ ORVALE_GUARDED_BY(mutex_) = 0;
  std::size_t requestedFrames_ ORVALE_GUARDED_BY(mutex_) = 0;
  std::shared_ptr<Capture> capture_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::testing
