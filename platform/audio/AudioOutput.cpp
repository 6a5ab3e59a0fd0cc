/*
 * Plays 16-bit mono samples through PulseAudio's blocking simple API, with one thread for each
 * playback. The thread opens the stream, writes short pieces while watching a stop flag, then
 * drains or flushes and reports the outcome. Starting a new playback first stops and joins the
 * previous one, so two never overlap.
 */
#include "platform/audio/AudioOutput.h"

#include "platform/audio/AudioSession.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvale::platform {

struct PulseAudioOutput::Playback {
  std::atomic<bool> stopping{false};
  std::thread thread;
  ~Playback() {
    stopping = true;
    if (thread.joinable()) thread.join();
  }
};

PulseAudioOutput::PulseAudioOutput(std::optional<std::string> server) : server_(std::move(server)) {}

PulseAudioOutput::~PulseAudioOutput() { stop(); }

// Destroying the playback joins its thread, so the completion has already run when this returns.
void PulseAudioOutput::stop() { playback_.reset(); }

void PulseAudioOutput::play(std::vector<std::int16_t> samples, int sampleRate, Completion done) {
  stop();
  auto playback = std::make_unique<Playback>();
  // The raw pointer stays valid for the thread because the destructor joins before the flag goes
  // away.
  auto* p = playback.get();
  playback->thread = std::thread([p, server = server_, samples = std::move(samples), sampleRate, done = std::move(done)] {
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(sampleRate), 1};
    int error = 0;
    pa_simple* s = pa_simple_new(server ? server->c_str() : nullptr, "Orvale", PA_STREAM_PLAYBACK, nullptr, "Speech",
                                 &spec, nullptr, nullptr, &error);
    if (s == nullptr) {
      done(PlaybackEnd::failed, std::string("Cannot reach the sound server: ") + pa_strerror(error) + ". " + kSoundServerHint);
      return;
    }
    // Small pieces, so that a stop takes effect within one of them.
    const std::size_t piece = static_cast<std::size_t>(std::max(sampleRate / 50, 1));
    PlaybackEnd end = PlaybackEnd::finished;
    std::string description;
    for (std::size_t at = 0; at < samples.size(); at += piece) {
      if (p->stopping) {
        end = PlaybackEnd::stopped;
        break;
      }
      auto count = std::min(piece, samples.size() - at);
      if (pa_simple_write(s, samples.data() + at, count * sizeof(std::int16_t), &error) < 0) {
        end = PlaybackEnd::failed;
        description = pa_strerror(error);
        break;
      }
    }
    // Writing only queues sound; draining waits until the server has played it.
    if (end == PlaybackEnd::finished && pa_simple_drain(s, &error) < 0) {
      end = PlaybackEnd::failed;
      description = pa_strerror(error);
    }
    // A stopped playback discards what is still queued, so the sound ends without playing out the
    // buffer.
    if (end == PlaybackEnd::stopped) pa_simple_flush(s, &error);
    pa_simple_free(s);
    done(end, description);
  });
  playback_ = std::move(playback);
}

}  // namespace orvale::platform
