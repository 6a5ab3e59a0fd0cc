/*
 * Plays the part of a microphone: counts session calls, throws where the script names a failure
 * and hands test-made buffers to the consumer's handlers. startCapture() stores the handlers in a
 * Capture shared between capture_ and the returned stream; push() and failCapture() find it
 * through capture_, and play() and playFile() end in push(). mutex_ guards the counters and
 * capture_, a Capture's own mutex its handlers, and the methods here take the two one after the
 * other, not nested.
 */
#include "tests/support/SyntheticAudioInput.h"

#include "platform/audio/AudioCodec.h"

#include <cmath>

namespace orvale::testing {

using platform::AudioSessionError;

// Shared, so a push() that has already copied the pointer can finish after the stream lets go.
// `format` is the one in force at the start; changing the input's format later does not alter a
// running capture.
struct SyntheticAudioInput::Capture {
  platform::Mutex mutex;  // held for a whole handler call, so stopping waits for it
  platform::CaptureHandler onBuffer ORVALE_GUARDED_BY(mutex);
  platform::CaptureFailureHandler onFailure ORVALE_GUARDED_BY(mutex);
  platform::AudioStreamFormat format;
};

namespace {
// `release` must be set before the stream is destroyed: calling an empty std::function throws, and
// a throw out of a destructor ends the program.
struct Stream final : platform::CaptureStream {
  std::function<void()> release;
  ~Stream() override { release(); }
};
}  // namespace

SyntheticAudioInput::SyntheticAudioInput(boost::asio::any_io_executor notifications, platform::AudioStreamFormat f)
    : AudioSession(std::move(notifications)), format(f) {}

int SyntheticAudioInput::calls(const std::string& name) const {
  platform::MutexLock lock(mutex_);
  auto it = calls_.find(name);
  return it == calls_.end() ? 0 : it->second;
}

bool SyntheticAudioInput::capturing() const {
  platform::MutexLock lock(mutex_);
  return capture_ != nullptr;
}

void SyntheticAudioInput::count(const std::string& name) {
  platform::MutexLock lock(mutex_);
  ++calls_[name];
}

void SyntheticAudioInput::maybeFail(const std::string& name) {
  // Counted before the failure is thrown, so calls() includes the attempts that failed.
  count(name);
  auto it = failures.find(name);
  if (it != failures.end()) throw AudioSessionError(it->second);
}

void SyntheticAudioInput::requestRecordPermission(std::function<void(bool)> completion) {
  count("requestRecordPermission");
  // The prompt's answer replaces `undetermined`, so later requests get the same answer even if
  // promptAnswer changes.
  if (permission == platform::RecordPermission::undetermined)
    permission = promptAnswer ? platform::RecordPermission::granted : platform::RecordPermission::denied;
  bool granted = permission == platform::RecordPermission::granted;
  postToNotifications([completion = std::move(completion), granted] { completion(granted); });
}

void SyntheticAudioInput::setCategory(platform::AudioSessionCategory, platform::AudioSessionMode, unsigned options) {
  {
    platform::MutexLock lock(mutex_);
    // Recorded first, so the options can be read even when the call is scripted to fail.
    lastCategoryOptions_ = options;
  }
  maybeFail("setCategory");
}
void SyntheticAudioInput::setPreferredSampleRate(double) { maybeFail("setPreferredSampleRate"); }
void SyntheticAudioInput::setPreferredIOBufferDuration(double) { maybeFail("setPreferredIOBufferDuration"); }
// Two names for one call let a script fail deactivation while activation still works.
void SyntheticAudioInput::setActive(bool active, unsigned) { maybeFail(active ? "activate" : "deactivate"); }

void SyntheticAudioInput::setPreferredInput(const std::optional<platform::AudioPortDescription>& port) {
  // A scripted failure leaves the earlier preferred port in place.
  maybeFail("setPreferredInput");
  preferred = port;
}

platform::AudioStreamFormat SyntheticAudioInput::inputFormat() {
  maybeFail("inputFormat");
  return format;
}

std::unique_ptr<platform::CaptureStream> SyntheticAudioInput::startCapture(std::size_t framesPerBuffer,
                                                                           platform::CaptureHandler onBuffer,
                                                                           platform::CaptureFailureHandler onFailure) {
  // Throws before anything is stored, so a failed start leaves a running capture as it was.
  maybeFail("startCapture");
  auto capture = std::make_shared<Capture>();
  {
    platform::MutexLock lock(capture->mutex);
    capture->onBuffer = std::move(onBuffer);
    capture->onFailure = std::move(onFailure);
  }
  capture->format = format;
  {
    platform::MutexLock lock(mutex_);
    requestedFrames_ = framesPerBuffer;
    capture_ = capture;
  }
  auto stream = std::make_unique<Stream>();
  // Holds `this`, so the stream must be destroyed before the input.
  stream->release = [this, capture] {
    {
      platform::MutexLock lock(mutex_);
      // A later startCapture() may have replaced this capture; the old stream must not clear the
      // new one.
      if (capture_ == capture) capture_.reset();
    }
    // push() holds this mutex while the handler runs, so the stream's destructor returns only
    // after a call in progress, and later pushes find no handler.
    platform::MutexLock wait(capture->mutex);
    capture->onBuffer = nullptr;
    capture->onFailure = nullptr;
  };
  return stream;
}

bool SyntheticAudioInput::push(const std::vector<float>& interleaved) {
  std::shared_ptr<Capture> capture;
  {
    platform::MutexLock lock(mutex_);
    capture = capture_;
  }
  if (!capture) return false;
  platform::MutexLock lock(capture->mutex);
  // The stream may have been released between the two locks.
  if (!capture->onBuffer) return false;
  const auto channels = static_cast<std::size_t>(std::max(capture->format.channelCount, 1));
  // The last field is frames, not values: 960 interleaved values in two channels make 480.
  platform::AudioPCMBuffer buffer{capture->format, interleaved, interleaved.size() / channels};
  capture->onBuffer(buffer);
  return true;
}

std::size_t SyntheticAudioInput::play(std::size_t frames, std::size_t framesPerBuffer, const SampleSource& sample,
                                     platform::ManualClock* clock, const std::function<bool(std::size_t)>& taken) {
  const platform::AudioStreamFormat f = format;
  const int channels = std::max(f.channelCount, 1);
  std::size_t delivered = 0;
  std::vector<float> buffer;
  // The last buffer may be short: 1,000 frames by 480 give 480, 480 and 40. framesPerBuffer must
  // be above zero for the loop to advance.
  for (std::size_t start = 0, index = 0; start < frames; start += framesPerBuffer, ++index) {
    const std::size_t count = std::min(framesPerBuffer, frames - start);
    buffer.resize(count * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < count; ++i)
      for (int c = 0; c < channels; ++c) buffer[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = sample(start + i, c);
    // Advanced before the push, so the handler sees the time at the buffer's end: 480 frames at
    // 48,000 Hz move it 10 ms.
    if (clock != nullptr) clock->advance(platform::seconds(static_cast<double>(count) / f.sampleRate));
    if (push(buffer)) ++delivered;
    if (taken && !taken(index)) break;
  }
  return delivered;
}

std::size_t SyntheticAudioInput::playFile(const std::filesystem::path& file, std::size_t framesPerBuffer,
                                         platform::ManualClock* clock, const std::function<bool(std::size_t)>& taken) {
  const int rate = static_cast<int>(std::lround(format.sampleRate));
  const double seconds = platform::audioDurationSeconds(file);
  const auto frames = static_cast<std::size_t>(seconds * rate);
  constexpr double kPieceSeconds = 60;
  const auto pieceFrames = static_cast<std::size_t>(kPieceSeconds * rate);
  std::vector<std::int16_t> piece;
  std::size_t pieceStart = 0;
  bool loaded = false;
  auto sample = [&](std::size_t frame, int) -> float {
    // play() asks for frames in rising order, so each piece is decoded once. At 16,000 Hz a piece
    // is 960,000 frames: frame 1,000,000 loads the piece starting at 960,000, second 60, and reads
    // index 40,000. `loaded` forces the first decode, as frame 0 already lies within the initial
    // range.
    if (!loaded || frame < pieceStart || frame >= pieceStart + pieceFrames) {
      pieceStart = frame / pieceFrames * pieceFrames;
      piece = platform::decodePCM16Mono(file, rate, static_cast<double>(pieceStart) / rate, kPieceSeconds);
      loaded = true;
    }
    const std::size_t at = frame - pieceStart;
    // Frames beyond what was decoded play as silence; -32768 maps to -1.0.
    return at < piece.size() ? static_cast<float>(piece[at]) / 32768.0f : 0.0f;
  };
  return play(frames, framesPerBuffer, sample, clock, taken);
}

void SyntheticAudioInput::failCapture(const std::string& description) {
  std::shared_ptr<Capture> capture;
  {
    platform::MutexLock lock(mutex_);
    capture = capture_;
  }
  if (!capture) return;
  // Weak, so a waiting notice does not keep a released capture alive.
  std::weak_ptr<Capture> weak = capture;
  postToNotifications([weak, description] {
    auto c = weak.lock();
    if (!c) return;
    platform::CaptureFailureHandler handler;
    {
      platform::MutexLock lock(c->mutex);
      // Copied out and called without the lock, so the handler may destroy its stream, whose
      // release takes this same mutex.
      handler = c->onFailure;
    }
    if (handler) handler(description);
  });
}

}  // namespace orvale::testing
