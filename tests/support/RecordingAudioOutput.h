#pragma once
// An audio output for tests: keeps what it was given to play and drains in real time on an
// injected clock, so a test decides when playback ends by advancing that clock.

#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/audio/AudioOutput.h"

#include <boost/asio/any_io_executor.hpp>


namespace orvale::testing {

class RecordingAudioOutput final : public platform::AudioOutput {
public:
  RecordingAudioOutput(boost::asio::any_io_executor executor, platform::Clock& clock);
  ~RecordingAudioOutput() override;

  void play(std::vector<std::int16_t> samples, int sampleRate, Completion done) override;
  void stop() override;

  struct Played {
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
  };
  std::vector<Played> played() const;
  bool playing() const;

private:
  struct Playback;
  boost::asio::any_io_executor executor_;
  platform::Clock& clock_;
  mutable platform::Mutex mutex_;
  std::vector<Played> played_ ORVALE_GUARDED_BY(mutex_);
  std::shared_ptr<Playback> current_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::testing
