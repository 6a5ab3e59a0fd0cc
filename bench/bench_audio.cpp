// The streaming recorder's cost per 100 ms tap buffer (48 kHz to 16 kHz: resample, level,
// accumulate, deliver) and the time from startRecording() to the first chunk with the WAV
// file input.

#include "app/audio/AudioSessionManager.h"
#include "app/audio/StreamingAudioRecorder.h"
#include "platform/store/Containers.h"
#include "platform/audio/WAV.h"
#include "platform/audio/FileAudioSession.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

namespace {

using namespace orvale;
namespace asio = boost::asio;

// A backend whose capture handler the benchmark calls itself.
class DirectInput final : public platform::AudioSession {
public:
  using AudioSession::AudioSession;
  // Set by startCapture(), so recording must have started before a benchmark calls it.
  platform::CaptureHandler handler;
  platform::RecordPermission recordPermission() override { return platform::RecordPermission::granted; }
  void requestRecordPermission(std::function<void(bool)> completion) override { completion(true); }
  void setCategory(platform::AudioSessionCategory, platform::AudioSessionMode, unsigned) override {}
  void setPreferredSampleRate(double) override {}
  void setPreferredIOBufferDuration(double) override {}
  void setActive(bool, unsigned) override {}
  std::optional<std::vector<platform::AudioPortDescription>> availableInputs() override { return std::nullopt; }
  std::vector<platform::AudioPortDescription> currentRouteInputs() override { return {}; }
  void setPreferredInput(const std::optional<platform::AudioPortDescription>&) override {}
  std::optional<platform::AudioPortDescription> preferredInput() override { return std::nullopt; }
  // The same rate and channel count as the buffer BM_TapBuffer100ms feeds in.
  platform::AudioStreamFormat inputFormat() override { return {48000, 1}; }
  // Keeps the handler and returns a plain stream object. No thread or device produces buffers, so
  // the cost measured is that of the handler call itself.
  std::unique_ptr<platform::CaptureStream> startCapture(std::size_t, platform::CaptureHandler onBuffer,
                                                        platform::CaptureFailureHandler) override {
    handler = std::move(onBuffer);
    return std::make_unique<platform::CaptureStream>();
  }
};

// An event loop on its own thread. The members are in the order they are needed: the guard keeps
// run() from returning while the loop is idle, and the thread starts running `io` as soon as it is
// constructed, so it comes last.
struct Loop {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
  // stop() abandons handlers still queued, and the join makes sure the thread has left `io` before
  // it is destroyed. Destroying a thread that is still joinable would end the program.
  ~Loop() {
    guard.reset();
    io.stop();
    thread.join();
  }
  // Runs `fn` on the loop's thread and blocks until it has returned, so callers can capture locals
  // by reference. Calling it from the loop's own thread would deadlock, as the thread would wait
  // for itself.
  template <class F>
  auto run(F fn) {
    return asio::co_spawn(io, [fn]() -> asio::awaitable<decltype(fn())> { co_return fn(); }, asio::use_future).get();
  }
};

AudioLog quiet() {
  return [](const std::string&, const std::string&, LogEntry::LogLevel) {};
}

void BM_TapBuffer100ms(benchmark::State& state) {
  Loop loop;
  auto input = std::make_shared<DirectInput>(loop.io.get_executor());
  auto manager = std::make_unique<AudioSessionManager>(input, quiet());
  auto dir = std::filesystem::temp_directory_path();
  StreamingAudioRecorder::Dependencies deps{loop.io.get_executor(), nullptr, dir, quiet()};
  // The recorder gets a raw pointer to the manager, which must therefore stay alive as long as the
  // recorder does.
  auto recorder = std::make_unique<StreamingAudioRecorder>(16000, manager.get(), deps);
  std::size_t delivered = 0;
  recorder->onAudioChunk = [&](const platform::Bytes& chunk) { delivered += chunk.size(); };
  // Waiting for the start to finish matters: the loop below calls `input->handler` directly.
  asio::co_spawn(loop.io, recorder->startRecording(), asio::use_future).get();
  // 100 ms at 48,000 frames a second is 4,800 frames. The 440 Hz tone is built once, outside the
  // timed loop.
  std::vector<float> buffer(4800);
  for (std::size_t i = 0; i < buffer.size(); ++i)
    buffer[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000));
  platform::AudioPCMBuffer pcm{{48000, 1}, buffer, buffer.size()};
  for (auto _ : state) {
    input->handler(pcm);
    if (state.iterations() % 600 == 0) recorder->clearAccumulatedAudio();  // a minute's worth at most
  }
  benchmark::DoNotOptimize(delivered);
  // The recorder is stopped and destroyed on the loop's thread, the one its executor belongs to,
  // while the loop is still running.
  loop.run([&] {
    recorder->stopRecording();
    recorder.reset();
    return 0;
  });
}
BENCHMARK(BM_TapBuffer100ms);

void BM_StartToFirstChunkWithWAVInput(benchmark::State& state) {
  Loop loop;
  auto dir = std::filesystem::temp_directory_path();
  auto wav = platform::createUniqueFile(dir, "bench_input_", ".wav");
  // One second of mono tone at 48 kHz, with a peak of 8,000 out of the 32,767 a 16-bit sample can
  // hold.
  std::vector<std::int16_t> tone(48000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000));
  platform::writeWAVFile(wav, tone, 48000);
  auto input = std::make_shared<platform::FileAudioSession>(loop.io.get_executor(), wav);
  auto manager = std::make_unique<AudioSessionManager>(input, quiet());
  StreamingAudioRecorder::Dependencies deps{loop.io.get_executor(), nullptr, dir, quiet()};
  auto recorder = std::make_unique<StreamingAudioRecorder>(16000, manager.get(), deps);
  // Atomic because the chunk callback can run on another thread than the one spinning on it below.
  std::atomic<bool> first{false};
  recorder->onAudioChunk = [&](const platform::Bytes&) { first = true; };
  for (auto _ : state) {
    // Cleared before the start, so a chunk from the previous recording cannot end this wait.
    first = false;
    auto started = std::chrono::steady_clock::now();
    asio::co_spawn(loop.io, recorder->startRecording(), asio::use_future).get();
    while (!first) std::this_thread::yield();
    // The interval runs from before the start is queued until the flag is seen, so it includes the
    // hop to the loop's thread. Stopping comes after it and is not counted.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    loop.run([&] {
      recorder->stopRecording();
      return 0;
    });
  }
  // The recorder goes first because it holds a raw pointer to the manager.
  loop.run([&] {
    recorder.reset();
    manager.reset();
    return 0;
  });
  std::filesystem::remove(wav);
}
// Manual time makes the benchmark report the intervals set above instead of the whole loop body.
// The count is fixed at ten starts, so the library does not choose one itself.
BENCHMARK(BM_StartToFirstChunkWithWAVInput)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
