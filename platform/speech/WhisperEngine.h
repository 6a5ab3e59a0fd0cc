#pragma once
// The on-device speech engines: loaded from a model already on the device (the engine never
// downloads one), an optional tokenizer, and the transcription of an audio file, or of 16 kHz
// samples with segments handed out as they are decoded and cancellation between steps. This
// build runs Whisper and Parakeet models through whisper.cpp on the CPU; tests may stand in a
// scripted engine.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::platform {

struct WhisperEngineConfig {
  std::string model;                 // the model identifier ("base", "large-v3", ...)
  std::filesystem::path modelFolder;  // <support>/Models/whisper/<identifier>/
  bool verbose = true;
  std::string logLevel = "info";
  bool download = false;  // always off: the system never fetches a model
};

struct WhisperDecodingOptions {
  bool verbose = false;
  std::string task = "transcribe";
  std::optional<std::string> language;
  double temperature = 0.0;
  double temperatureIncrementOnFallback = 0.2;
  int temperatureFallbackCount = 5;
  int sampleLength = 224;
  int topK = 5;
  bool usePrefillPrompt = true;
  bool usePrefillCache = true;
  std::optional<bool> detectLanguage;
  bool skipSpecialTokens = false;
  bool withoutTimestamps = false;
  bool wordTimestamps = false;
  std::optional<double> maxInitialTimestamp;
  std::optional<double> maxWindowSeek;
  std::vector<double> clipTimestamps;
  double windowClipTime = 1.0;
  std::optional<std::vector<int>> promptTokens;
  std::optional<std::vector<int>> prefixTokens;
  bool suppressBlank = false;
  std::optional<std::vector<int>> supressTokens;
  double compressionRatioThreshold = 2.4;
  double logProbThreshold = -1.0;
  double firstTokenLogProbThreshold = -1.5;
  double noSpeechThreshold = 0.6;
  std::optional<int> concurrentWorkerCount;
  std::optional<std::string> chunkingStrategy;

  bool operator==(const WhisperDecodingOptions&) const = default;
};

struct WhisperResult {
  std::string text;
};

// One piece of decoded speech, with its place in the samples given.
struct WhisperSegment {
  std::string text;
  double startSeconds = 0;
  double endSeconds = 0;
};

// How one decode of samples runs. `onSegment` is called on the decoding thread as each
// segment is decoded; `cancelled`, when set, ends the decode at the engine's next step.
struct WhisperRunControl {
  std::function<void(const WhisperSegment&)> onSegment;
  std::shared_ptr<std::atomic<bool>> cancelled;
  int threads = 0;  // 0: from the machine's cores
};

// A decode that ended because it was cancelled.
class WhisperCancelledError : public std::runtime_error {
public:
  WhisperCancelledError() : std::runtime_error("The transcription was cancelled") {}
};

class WhisperTokenizer {
public:
  virtual ~WhisperTokenizer() = default;
  virtual std::vector<int> encode(const std::string& text) const = 0;
};

class WhisperPipeline {
public:
  virtual ~WhisperPipeline() = default;
  virtual const WhisperTokenizer* tokenizer() const = 0;
  // Throws std::exception when the engine fails.
  virtual boost::asio::awaitable<std::vector<WhisperResult>> transcribe(std::string audioPath,
                                                                         WhisperDecodingOptions options) = 0;
  // Decodes 16 kHz mono samples on the calling thread (a blocking call: run it on the pool).
  // Safe to call from several threads at once: each decode has a state of its own. Throws
  // WhisperCancelledError when cancelled, std::exception when the engine fails. An engine that
  // decodes files only says so.
  virtual std::vector<WhisperSegment> decode(const std::vector<float>& samples, const WhisperDecodingOptions& options,
                                             const WhisperRunControl& control);
  // The language the last decode detected (a code such as "en"), when it detected one.
  virtual std::optional<std::string> detectedLanguage() const { return std::nullopt; }
};

// Creates and loads an engine; throws std::exception when it cannot.
using WhisperEngineLoader =
    std::function<boost::asio::awaitable<std::unique_ptr<WhisperPipeline>>(WhisperEngineConfig config)>;

// The folder a model's files live in under the app's support folder.
std::filesystem::path whisperModelFolder(const std::filesystem::path& appSupport, const std::string& model);
// The file of a model in its folder ("ggml-<model>.bin").
std::filesystem::path whisperModelFile(const std::filesystem::path& folder, const std::string& model);

// Why this computer cannot run the engine (its processor lacks the vector instructions the
// engine was built for), or nothing when it can.
std::optional<std::string> whisperEngineUnavailableReason();

// Loads a Whisper model file after checking it (SpeechModelFile): a file that fails the check
// is an error with the reason, never a crash. Blocking; throws std::exception.
std::unique_ptr<WhisperPipeline> loadWhisperModel(const std::filesystem::path& file);

// The loader of this build: checks the machine and the model in the configured folder, then
// loads it on the shared pool.
WhisperEngineLoader systemWhisperEngineLoader();

// The threads a decode uses when the caller names none: the cores other programs leave idle
// (at least one, at most four), read at each call.
int defaultWhisperThreads();

// 16-bit samples as the engine's floats.
std::vector<float> whisperSamples(const std::vector<std::int16_t>& pcm);

}  // namespace orvale::platform
