#pragma once
// What the dictation tests share: a settings store on a private home, a scripted on-device
// language model and a scripted Whisper engine.

#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/models/AIProviderConfig.h"
#include "platform/text/OnDeviceLanguageModel.h"
#include "platform/speech/WhisperEngine.h"

#include <atomic>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::testing {

// The home is declared before the settings because their initialiser opens them from it, and it is
// destroyed after them.
struct DictationSettings {
  SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();

  // Stores a configuration (key included) for its provider, replacing an earlier one.
  void configure(AIProviderConfig config) {
    // The list is copied, changed and assigned back whole, so the settings see one write. A
    // replaced configuration moves to the end of the list.
    auto list = settings->providers().configuredAIProviders.get();
    std::erase_if(list, [&](const AIProviderConfig& c) { return c.provider == config.provider; });
    list.push_back(std::move(config));
    settings->providers().configuredAIProviders = list;
  }
  // A configuration with the key and none of the optional models filled in.
  static AIProviderConfig bare(AIProvider provider, std::string key = "sk-test") {
    auto c = AIProviderConfig::make(provider, std::move(key));
    c.transcriptionModel = c.translationModel = c.formattingModel = c.powerModeModel = std::nullopt;
    return c;
  }
};

// A language model whose availability and replies the test sets; it records what it was asked.
class ScriptedLanguageModel final : public platform::OnDeviceLanguageModel {
public:
  platform::LanguageModelAvailability state = platform::LanguageModelAvailability::available;
  std::string reply = "Formatted.";
  std::vector<std::string> snapshots;  // the growing reply of a streamed answer
  std::optional<std::string> failure;  // thrown by the session
  std::vector<std::string> instructions, prompts;

  platform::LanguageModelAvailability availability() const override { return state; }
  // The session keeps a reference to this model, both to record prompts and to read replies, so
  // the model must outlive it. A reply changed after the session was made still counts.
  std::unique_ptr<platform::LanguageModelSession> makeSession(std::string i) override {
    instructions.push_back(i);
    return std::make_unique<Session>(*this);
  }

private:
  struct Session final : platform::LanguageModelSession {
    explicit Session(ScriptedLanguageModel& m) : model(m) {}
    ScriptedLanguageModel& model;
    boost::asio::awaitable<std::string> respond(std::string prompt) override {
      // Recorded before the failure is thrown, so a test can check the prompt of a failed request
      // too.
      model.prompts.push_back(prompt);
      if (model.failure) throw std::runtime_error(*model.failure);
      co_return model.reply;
    }
    boost::asio::awaitable<void> streamResponse(std::string prompt, SnapshotHandler snapshot) override {
      model.prompts.push_back(prompt);
      // The snapshots go out before the failure, each awaited in turn, so a test can let a stream
      // break off partway: two snapshots and a failure give two calls and then the throw.
      for (const auto& s : model.snapshots) co_await snapshot(s);
      if (model.failure) throw std::runtime_error(*model.failure);
    }
  };
};

// A Whisper engine that answers from a script and records the options it was given.
struct ScriptedWhisper {
  // The spaces and the line break around the text let a test see whether its caller trims the
  // result.
  std::vector<platform::WhisperResult> results{{"  hello from whisper \n"}};
  std::optional<std::string> loadFailure, transcribeFailure;
  bool withTokenizer = true;
  int loads = 0;
  std::vector<platform::WhisperEngineConfig> configs;
  std::vector<platform::WhisperDecodingOptions> options;
  std::atomic<int> decodedPieces = 0;  // pieces decoded live (on a worker)
  // When set, loading waits for this timer (lets a test overlap two transcriptions).
  std::function<boost::asio::awaitable<void>()> duringLoad;

  struct Tokenizer final : platform::WhisperTokenizer {
    // Gives one token for each byte that is not a space: "a b" becomes 97, 98. The unsigned char
    // keeps bytes above 127 from turning negative.
    std::vector<int> encode(const std::string& text) const override {
      std::vector<int> out;
      for (unsigned char c : text)
        if (c != ' ') out.push_back(c);
      return out;
    }
  };
  struct Pipeline final : platform::WhisperPipeline {
    explicit Pipeline(ScriptedWhisper& s) : script(s) {}
    ScriptedWhisper& script;
    Tokenizer tok;
    // Null plays an engine without a tokenizer. Otherwise the pointer is to a member and lasts
    // only as long as the pipeline.
    const platform::WhisperTokenizer* tokenizer() const override { return script.withTokenizer ? &tok : nullptr; }
    boost::asio::awaitable<std::vector<platform::WhisperResult>> transcribe(std::string,
                                                                           platform::WhisperDecodingOptions o) override {
      // Kept before a scripted failure is thrown, so the options of a failed run can be checked as
      // well.
      script.options.push_back(o);
      if (script.transcribeFailure) throw std::runtime_error(*script.transcribeFailure);
      co_return script.results;
    }
    // Live pieces: the first result's text for each, counted.
    std::vector<platform::WhisperSegment> decode(const std::vector<float>&, const platform::WhisperDecodingOptions&,
                                                 const platform::WhisperRunControl&) override {
      // Counted before a failure too. The counter is atomic because this runs on a worker while
      // the test may read it.
      ++script.decodedPieces;
      if (script.transcribeFailure) throw std::runtime_error(*script.transcribeFailure);
      // An empty script gives one segment with empty text rather than no segment.
      return {{script.results.empty() ? std::string() : script.results.front().text, 0, 1}};
    }
  };

  platform::WhisperEngineLoader loader() {
    // The load is counted before the wait and the failure, so a failed load counts, and a second
    // load started while the first still waits makes the count 2. The body is a coroutine that
    // reads its captured pointer from the closure, so the loader has to stay alive until the load
    // has finished.
    return [this](platform::WhisperEngineConfig c) -> boost::asio::awaitable<std::unique_ptr<platform::WhisperPipeline>> {
      ++loads;
      configs.push_back(c);
      if (duringLoad) co_await duringLoad();
      if (loadFailure) throw std::runtime_error(*loadFailure);
      co_return std::make_unique<Pipeline>(*this);
    };
  }
};

}  // namespace orvale::testing

#include "app/audio/AudioRecorderProtocol.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "platform/Mutex.h"
#include "platform/audio/WAV.h"

#include <cmath>
#include <filesystem>
#include <mutex>

namespace orvale::testing {

// A file recorder that "records" a prepared WAV file for a set duration.
class FakeRecorder final : public AudioRecorderProtocol {
public:
  // The folder is made at once, as stopRecording writes its files into it.
  explicit FakeRecorder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }
  double recordedSeconds = 2.0;
  std::optional<TranscriptionError> startFailure;
  std::optional<std::filesystem::path> current;

  bool isRecording() const override { return recording_; }
  float currentLevel() const override { return level_; }
  double duration() const override { return duration_; }
  std::optional<TranscriptionError> error() const override { return std::nullopt; }
  AudioQualityMode audioQuality() const override { return quality_; }
  void setAudioQuality(AudioQualityMode mode) override { quality_ = mode; }
  boost::asio::awaitable<void> startRecording() override {
    // Thrown before anything changes, so a failed start leaves the recorder not recording.
    if (startFailure) throw *startFailure;
    recording_ = true;
    level_ = 0.5f;
    co_return;
  }
  // The sound is only made here, so the set duration counts and not the time that passed since the
  // start. Each take gets a new number, the first being orvale_recording_1.wav, so an earlier file
  // is not overwritten.
  std::filesystem::path stopRecording() override {
    recording_ = false;
    const auto file = folder_ / ("orvale_recording_" + std::to_string(++takes_) + ".wav");
    // The default of 2.0 s at 16,000 samples a second gives 32,000 samples.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(recordedSeconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(3000 * std::sin(0.05 * static_cast<double>(i)));
    platform::writeWAVFile(file, samples, 16000);
    current = file;
    duration_ = recordedSeconds;
    return file;
  }
  void cancelRecording() override {
    recording_ = false;
    deleteRecording();
    duration_ = 0.0;
  }
  // Removes the file of the latest take only. Clearing the path makes a second call do nothing,
  // and a file that is already gone is no error for remove.
  void deleteRecording() override {
    if (current) std::filesystem::remove(*current);
    current.reset();
  }

private:
  std::filesystem::path folder_;
  int takes_ = 0;
  platform::Published<bool> recording_{this, false};
  platform::Published<float> level_{this, 0.0f};
  platform::Published<double> duration_{this, 0.0};
  platform::Published<AudioQualityMode> quality_{this, AudioQualityMode::automatic};
};

// The settings store over a history that the orchestrators write, and what was put on the
// pasteboard.
struct DictationHome {
  SettingsHome home;
  InMemoryDictationRecords records;
  // The settings get a pointer to the records above, which must therefore be declared first, so
  // that they are destroyed last.
  std::unique_ptr<SharedSettings> settings = [this] {
    auto deps = home.dependencies();
    deps.history = &records;
    return std::make_unique<SharedSettings>(std::move(deps));
  }();
  platform::Mutex pasteMutex;
  std::vector<std::string> pasted ORVALE_GUARDED_BY(pasteMutex);
  // The writer captures this home and must not be used after it is gone. It takes the lock because
  // it may be called from another thread than the one that reads the pastes.
  PasteboardWriter pasteboard() {
    return [this](const std::string& t) {
      platform::MutexLock lock(pasteMutex);
      pasted.push_back(t);
    };
  }
  // Returns a copy made under the lock, so the test can compare it without holding the lock.
  std::vector<std::string> pastes() {
    platform::MutexLock lock(pasteMutex);
    return pasted;
  }
  void configure(AIProviderConfig config) {
    auto list = settings->providers().configuredAIProviders.get();
    std::erase_if(list, [&](const AIProviderConfig& c) { return c.provider == config.provider; });
    list.push_back(std::move(config));
    settings->providers().configuredAIProviders = list;
  }
  std::filesystem::path support() const { return home.home.path() / "support"; }
  std::filesystem::path pendingFolder() const { return support() / "PendingRecordings"; }
};

}  // namespace orvale::testing
