#pragma once
// The one path by which the on-device Whisper model is made ready, stopped and removed. A run
// downloads the picked model from where whisper.cpp's models are published (or copies a file
// the user already has), with progress in the settings record, resumes a download cut short,
// checks the file's size, published SHA-1 and layout, and has the engine load it: only a load
// that succeeded marks the model ready, with the bytes on disk. A failed check marks nothing
// ready and says why. One run at a time; cancelling stops it at once and keeps nothing;
// removing deletes that model's folder and nothing it links to. The app owns one installer, so
// a run outlives the screen that started it.

#include "app/dictation/SpeechModelDownload.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/WhisperModel.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/WhisperEngine.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

class URLSession;

class WhisperModelInstaller : public platform::ObservableObject {
public:
  static constexpr std::string_view kNoEngineReason = "No on-device Whisper engine is installed";
  // Progress reaches the settings store at most this often.
  static constexpr std::chrono::milliseconds kProgressInterval{100};
  // Where whisper.cpp's models are published, as its model download script fetches them.
  static constexpr std::string_view kPublishedModels = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";

  // Where a model comes from: the published file with its SHA-1, or what the caller says.
  using SourceLookup = std::function<SpeechModelSource(WhisperModel)>;

  struct Dependencies {
    std::optional<platform::WhisperEngineLoader> loader;  // none: no engine is installed
    std::filesystem::path appSupport;                     // models live below it
    boost::asio::any_io_executor executor;                // where runs and their writes happen
    platform::Clock* clock = nullptr;                     // the system clock when none
    URLSession* session = nullptr;                        // URLSession::shared() when none
    SourceLookup sources{};                               // publishedSource when empty
  };

  // The published file of a model: its address, name, SHA-1 and approximate size. A process
  // pointed at a local stand-in of the model host (ORVALE_PROVIDER_URLS "whisperkit=…", this
  // machine only) fetches from there and checks size and layout but not the published sum,
  // which belongs to the real files.
  static SpeechModelSource publishedSource(WhisperModel model);
  // The name whisper.cpp publishes a model under ("large" is "large-v1").
  static std::string publishedName(WhisperModel model);

  enum class StartResult { started, noEngine, alreadyRunning };

  explicit WhisperModelInstaller(Dependencies deps);
  ~WhisperModelInstaller() override;
  WhisperModelInstaller(const WhisperModelInstaller&) = delete;
  WhisperModelInstaller& operator=(const WhisperModelInstaller&) = delete;

  // The app's installer: this build links no engine, so it refuses every start.
  static WhisperModelInstaller& shared();

  bool hasEngine() const { return deps_.loader.has_value(); }
  // Why no model can be made ready here, or nothing when an engine is installed.
  std::optional<std::string> unavailableReason() const;
  std::filesystem::path modelFolder(WhisperModel model) const;
  bool isRunning() const { return run_ != nullptr; }

  // Set while a run is going (the fraction of the files verified) and the message of the
  // last run that failed, for the screens.
  platform::Published<std::optional<std::string>> lastError{this, std::nullopt};

  // Stores `downloading` for the model and starts the run; refused without an engine and
  // while a run is going. The store must outlive the run.
  StartResult start(SharedSettings& settings, WhisperModel model);
  // The same with a model file the user already has: it is copied into the model's folder
  // (the original is left as it is; a copy made for this, `move`, is moved) and checked like a
  // download.
  StartResult startFromFile(SharedSettings& settings, WhisperModel model, std::filesystem::path file, bool move = false);
  // The model's file in its folder.
  std::filesystem::path modelFile(WhisperModel model) const;
  // Stops the running run at once (nothing it does afterwards is written, the partial file is
  // removed) and stores the model as not configured, with no progress.
  void cancel(SharedSettings& settings);
  // Stops a run, deletes the stored model's folder (a symlink in it is removed, never
  // followed) and clears the record. On failure the record is left and the reason returned.
  std::optional<std::string> remove(SharedSettings& settings);

private:
  struct Run;
  StartResult begin(SharedSettings& settings, WhisperModel model, std::optional<std::filesystem::path> file, bool move);
  static boost::asio::awaitable<void> perform(std::shared_ptr<Run> run);
  void finish(const std::shared_ptr<Run>& run);
  // The running run, if any, ends here: nothing it does afterwards is written.
  void stopRun();

  Dependencies deps_;
  std::shared_ptr<Run> run_;
};

}  // namespace orvale
