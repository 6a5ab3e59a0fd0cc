// The on-device recogniser's speed against the length of the speech it hears, for a whole
// recording and fed live, and the speed of WAV conversion of a long recording.

#include "core/services/speech/AudioUtils.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/UUID.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/audio/WAV.h"
#include "tests/support/SpokenAudio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <span>

namespace {

namespace fs = std::filesystem;
using namespace orvale;

const char* const kSentence = "i would like a cup of coffee and one two three four five";

// A folder of its own inside the private temporary folder, removed at exit.
fs::path scratchFolder() {
  struct Scratch {
    fs::path dir = platform::ContainerPaths::shared().temporary() / ("bench-" + platform::UUID::random().uuidString());
    Scratch() { platform::ensurePrivateDirectory(dir); }
    ~Scratch() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  };
  static const Scratch scratch;
  return scratch.dir;
}

// Real-time factor: seconds of processing per second of audio (counter "rtf").
void BM_RecognizerRealTimeFactor(benchmark::State& state) {
  static const auto audio = testing::speakToPCM16k(kSentence, scratchFolder(), 170, "en-us+f2");
  platform::SpeechRecognizer recognizer(*platform::SpeechRecognizerModel::forLocale("en-US"));
  const double audioSeconds = static_cast<double>(audio.size()) / platform::SpeechRecognizer::sampleRate;
  for (auto _ : state) benchmark::DoNotOptimize(recognizer.recognize(audio));
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * audioSeconds,
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecognizerRealTimeFactor)->Unit(benchmark::kMillisecond);

// Live recognition as a dictation feeds it: 100 ms chunks, the current hypothesis after each,
// then the final text. Above 1.0 the recogniser falls behind the speaker.
void BM_LiveRecognizerRealTimeFactor(benchmark::State& state) {
  static const auto audio = testing::speakToPCM16k(kSentence, scratchFolder(), 170, "en-us+f2");
  platform::SpeechRecognizer recognizer(*platform::SpeechRecognizerModel::forLocale("en-US"));
  const double audioSeconds = static_cast<double>(audio.size()) / platform::SpeechRecognizer::sampleRate;
  const std::size_t chunk = platform::SpeechRecognizer::sampleRate / 10;
  for (auto _ : state) {
    recognizer.beginUtterance();
    for (std::size_t at = 0; at < audio.size(); at += chunk)
      benchmark::DoNotOptimize(recognizer.feed(std::span(audio).subspan(at, std::min(chunk, audio.size() - at))));
    benchmark::DoNotOptimize(recognizer.finishUtterance());
  }
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * audioSeconds,
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveRecognizerRealTimeFactor)->Unit(benchmark::kMillisecond);

// Conversion of a ten-minute 44.1 kHz M4A recording to a 16 kHz WAV file.
void BM_ConvertLongFileToWAV(benchmark::State& state) {
  static const fs::path source = [] {
    const int rate = 44100;
    std::vector<std::int16_t> s(static_cast<std::size_t>(600 * rate));
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(5000 * std::sin(2 * std::numbers::pi * 220 * static_cast<double>(i) / rate));
    auto wav = scratchFolder() / "long.wav";
    platform::writeWAVFile(wav, s, rate);
    auto m4a = scratchFolder() / "long.m4a";
    platform::encodeM4A(wav, m4a, platform::M4AEncoding{64000, std::nullopt, 0, std::nullopt});
    fs::remove(wav);
    return m4a;
  }();
  const double audioSeconds = 600;
  for (auto _ : state) {
    auto out = AudioUtils::convertToWAVBlocking(source, scratchFolder());
    fs::remove(out);
  }
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * audioSeconds,
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConvertLongFileToWAV)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
