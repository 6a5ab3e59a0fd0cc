#pragma once
// The on-device Whisper engine: loaded from a model already on the device (downloading is
// never switched on), its optional tokenizer, and the transcription of an audio file with
// decoding options into a list of results. This build links no Whisper engine, so loading
// the system's engine fails; tests stand in a scripted engine.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
};

// Creates and loads an engine; throws std::exception when it cannot.
using WhisperEngineLoader =
    std::function<boost::asio::awaitable<std::unique_ptr<WhisperPipeline>>(WhisperEngineConfig config)>;

// The folder a model's files live in under the app's support folder.
std::filesystem::path whisperModelFolder(const std::filesystem::path& appSupport, const std::string& model);

// The loader of this build: always fails with "No on-device Whisper engine is installed".
WhisperEngineLoader systemWhisperEngineLoader();

}  // namespace orvale::platform
