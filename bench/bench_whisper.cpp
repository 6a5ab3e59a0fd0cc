// The on-device Whisper engine (whisper.cpp on the CPU):
// - the pipeline's own cost per live piece, on the build's generated model, whose arithmetic
//   is next to nothing: the mel spectrogram, the engine's state, the encoder's fixed 30 s
//   window and the decoder's loop around it (counter "ms_per_piece");
// - with a real model named by ORVALE_WHISPER_MODEL (a ggml-*.bin file), the real-time factor
//   and the word error rate over the spoken test sentences, beside PocketSphinx's on the same
//   audio. Without the variable that row is skipped.

#include "core/services/speech/SpeechSegmenter.h"
#include "platform/store/Containers.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/UUID.h"
#include "platform/speech/WhisperEngine.h"
#include "tests/support/SpeechTestModels.h"
#include "tests/support/SpokenAudio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace orvale;

const std::vector<std::string> kSentences = {
    "i would like a cup of coffee and one two three four five",
    "please send the report to the team before noon tomorrow",
    "the weather is nice today so we will walk to the park",
    "remind me to call my sister at seven in the evening",
};

fs::path whisperBenchScratch() {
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

const std::vector<std::vector<std::int16_t>>& spokenSentences() {
  static const auto spoken = [] {
    std::vector<std::vector<std::int16_t>> out;
    for (const auto& s : kSentences) out.push_back(testing::speakToPCM16k(s, whisperBenchScratch(), 160, "en-us+f2"));
    return out;
  }();
  return spoken;
}

std::vector<std::string> whisperBenchWords(const std::string& text) {
  std::string clean;
  for (char c : text) clean.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : ' ');
  std::istringstream in(clean);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Word-level edit distance over the reference's length.
double wordErrorRate(const std::string& reference, const std::string& heard) {
  const auto r = whisperBenchWords(reference), h = whisperBenchWords(heard);
  std::vector<std::size_t> row(h.size() + 1);
  for (std::size_t j = 0; j <= h.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= r.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= h.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (r[i - 1] == h[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return r.empty() ? 0.0 : static_cast<double>(row[h.size()]) / static_cast<double>(r.size());
}

std::string joined(const std::vector<platform::WhisperSegment>& segments) {
  std::string text;
  for (const auto& s : segments) text += s.text;
  return text;
}

// One live piece of about two seconds, cut by the segmenter from spoken audio as a dictation
// would, decoded by the generated model.
void BM_WhisperPipelinePerPiece(benchmark::State& state) {
  auto pipeline = platform::loadWhisperModel(testing::speechTestModel("whisper-test.bin"));
  SpeechSegmenter segmenter;
  auto pieces = segmenter.push(platform::whisperSamples(spokenSentences().front()));
  if (auto rest = segmenter.finish()) pieces.push_back(std::move(*rest));
  const auto& piece = pieces.front();
  platform::WhisperDecodingOptions options;
  options.language = "en";
  options.temperatureFallbackCount = 0;  // random weights: no fallback decodes, one pass
  platform::WhisperRunControl control;
  control.threads = static_cast<int>(state.range(0));  // 0: the engine's own choice
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pipeline->decode(piece, options, control));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  state.counters["ms_per_piece"] = 1000.0 * seconds / static_cast<double>(state.iterations());
  state.counters["piece_s"] = static_cast<double>(piece.size()) / 16000.0;
  state.counters["threads"] = control.threads > 0 ? control.threads : platform::defaultWhisperThreads();
}
BENCHMARK(BM_WhisperPipelinePerPiece)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real model over the spoken sentences: real-time factor and word error rate, and
// PocketSphinx's on the same audio.
void BM_WhisperRealModel(benchmark::State& state) {
  const char* file = std::getenv("ORVALE_WHISPER_MODEL");
  if (file == nullptr || *file == '\0') {
    state.SkipWithError("skipped: ORVALE_WHISPER_MODEL names no model file");
    return;
  }
  auto pipeline = platform::loadWhisperModel(file);
  platform::SpeechRecognizer recognizer(*platform::SpeechRecognizerModel::forLocale("en-US"));
  platform::WhisperDecodingOptions options;
  options.language = "en";
  double audioSeconds = 0, whisperSeconds = 0, sphinxSeconds = 0, whisperErrors = 0, sphinxErrors = 0;
  int runs = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kSentences.size(); ++i) {
      const auto& audio = spokenSentences()[i];
      audioSeconds += static_cast<double>(audio.size()) / 16000.0;
      auto started = std::chrono::steady_clock::now();
      const auto heard = joined(pipeline->decode(platform::whisperSamples(audio), options, platform::WhisperRunControl{}));
      whisperSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      started = std::chrono::steady_clock::now();
      const auto sphinx = recognizer.recognize(audio);
      sphinxSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      whisperErrors += wordErrorRate(kSentences[i], heard);
      sphinxErrors += wordErrorRate(kSentences[i], sphinx);
      ++runs;
    }
  }
  state.counters["whisper_rtf"] = whisperSeconds / audioSeconds;
  state.counters["whisper_wer"] = whisperErrors / runs;
  state.counters["pocketsphinx_rtf"] = sphinxSeconds / audioSeconds;
  state.counters["pocketsphinx_wer"] = sphinxErrors / runs;
}
BENCHMARK(BM_WhisperRealModel)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
