/*
 * Lets a sleeping coroutine and stop() compete to end each playback. play() stops the one before,
 * records the samples and spawns a coroutine that sleeps for their length. Both paths meet in
 * Playback::end(), where the first to arrive delivers the completion.
 */
#include "tests/support/RecordingAudioOutput.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale::testing {

struct RecordingAudioOutput::Playback {
  platform::Mutex mutex;
  Completion done ORVALE_GUARDED_BY(mutex);
  // Runs `done` once with `end`.
  void end(platform::PlaybackEnd end) {
    Completion d;
    {
      platform::MutexLock lock(mutex);
      // Emptied under the lock, so a second end() finds nothing to run; called after it, so the
      // completion may use the output again.
      d = std::move(done);
      done = nullptr;
    }
    if (d) d(end, "");
  }
};

RecordingAudioOutput::RecordingAudioOutput(boost::asio::any_io_executor executor, platform::Clock& clock)
    : executor_(std::move(executor)), clock_(clock) {}

RecordingAudioOutput::~RecordingAudioOutput() { stop(); }

void RecordingAudioOutput::play(std::vector<std::int16_t> samples, int sampleRate, Completion done) {
  stop();
  auto playback = std::make_shared<Playback>();
  {
    platform::MutexLock lock(playback->mutex);
    playback->done = std::move(done);
  }
  // 8,000 samples at 16,000 Hz last 0.5 s; a rate below 1 counts as 1, which avoids dividing by
  // zero.
  const auto length = platform::seconds(static_cast<double>(samples.size()) / std::max(sampleRate, 1));
  {
    platform::MutexLock lock(mutex_);
    played_.push_back(Played{std::move(samples), sampleRate});
    current_ = playback;
  }
  // The coroutine holds the clock and not `this`: the output may go during the sleep, the clock
  // may not.
  auto& clock = clock_;
  boost::asio::co_spawn(
      executor_,
      [playback, length, &clock]() -> boost::asio::awaitable<void> {
        co_await clock.sleepFor(length);
        playback->end(platform::PlaybackEnd::finished);
      },
      boost::asio::detached);
}

void RecordingAudioOutput::stop() {
  std::shared_ptr<Playback> playback;
  {
    platform::MutexLock lock(mutex_);
    playback = std::move(current_);
    current_.reset();
  }
  if (playback) playback->end(platform::PlaybackEnd::stopped);
}

std::vector<RecordingAudioOutput::Played> RecordingAudioOutput::played() const {
  platform::MutexLock lock(mutex_);
  return played_;
}

bool RecordingAudioOutput::playing() const {
  platform::MutexLock lock(mutex_);
  if (!current_) return false;
  platform::MutexLock inner(current_->mutex);
  // A playback that finished stays in current_, so its emptied completion is what tells that it
  // ended.
  return current_->done != nullptr;
}

}  // namespace orvale::testing
