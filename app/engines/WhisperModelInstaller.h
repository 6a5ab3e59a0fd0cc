#pragma once
// The one path by which the on-device Whisper and Parakeet models are made ready, stopped and
// removed. A run downloads the model from where it is published (or copies a file the user
// already has), with progress in the engine's settings record, resumes a download cut short,
// checks the file's size, published SHA-1 (when there is one) and layout, and has the engine
// load it: only a load that succeeded marks the model ready, with the bytes on disk. A failed
// check marks nothing ready and says why. A Whisper model that is ready stays chosen and in use
// while another is made ready: a change that fails or is cancelled leaves it as it was. One run
// at a time per engine; cancelling stops it at once and keeps nothing; removing deletes that
// model's folder and nothing it links to. The app owns one installer, so a run outlives the
// screen that started it.

#include "app/engines/SpeechModelDownload.h"
#include "core/models/LocalModelSettings.h"
#include "core/models/WhisperModel.h"
#include "platform/Clock.h"
#include "platform/speech/ParakeetEngine.h"
#include "platform/Published.h"
#include "platform/speech/SpeechModelFile.h"
#include "platform/speech/WhisperEngine.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SharedSettings;

class URLSession;

class WhisperModelInstaller : public platform::ObservableObject {
public:
  static constexpr std::string_view kNoEngineReason = "No on-device Whisper engine is installed";
  // Progress reaches the settings store at most this often.
  static constexpr std::chrono::milliseconds kProgressInterval{100};
  // Where whisper.cpp's models are published, as its model download script fetches them.
  static constexpr std::string_view kPublishedModels = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
  // Where the Parakeet model is published in ggml form, and about how big it is (no checksum
  // is published for it: its size and layout are checked, and the engine loads it).
  static constexpr std::string_view kPublishedParakeetModels = "https://huggingface.co/ggml-org/parakeet-GGUF/resolve/main";
  static constexpr std::int64_t kParakeetEstimatedBytes = 1'280'000'000;
  static constexpr std::string_view kNoParakeetModelReason =
      "No Parakeet model is on this computer yet: download it or use a model file you have";

  // Where a model comes from: the published file with its SHA-1, or what the caller says.
  using SourceLookup = std::function<SpeechModelSource(WhisperModel)>;

  struct Dependencies {
    std::optional<platform::WhisperEngineLoader> loader;  // none: no engine is installed
    std::filesystem::path appSupport;                     // models live below it
    boost::asio::any_io_executor executor;                // where runs and their writes happen
    platform::Clock* clock = nullptr;                     // the system clock when none
    URLSession* session = nullptr;                        // URLSession::shared() when none
    SourceLookup sources{};                               // publishedSource when empty
    std::optional<platform::ParakeetEngineLoader> parakeetLoader{};  // none: no Parakeet engine
    std::function<SpeechModelSource()> parakeetSource{};  // publishedParakeetSource when empty
    SpeechModelDownload::FreeSpace freeSpace{};           // the disk's when empty
  };

  // The published file of a model: its address, name, SHA-1 and exact size. A process
  // pointed at a local stand-in of the model host (ORVALE_PROVIDER_URLS "whisperkit=…", this
  // machine only) fetches from there and checks layout but not the published sum and size,
  // which belong to the real files.
  static SpeechModelSource publishedSource(WhisperModel model);
  // The name whisper.cpp publishes a model under ("large" is "large-v1").
  static std::string publishedName(WhisperModel model);
  // The published Parakeet model file (ORVALE_PROVIDER_URLS "parakeetMLX=…" points it at a
  // stand-in on this machine).
  static SpeechModelSource publishedParakeetSource();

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
  bool isRunning() const { return runs_[0] != nullptr; }

  // The message of the last Whisper run that failed and the model it was for, for the
  // screens; both are cleared when the next run starts.
  platform::Published<std::optional<std::string>> lastError{this, std::nullopt};
  platform::Published<std::optional<WhisperModel>> failedModel{this, std::nullopt};
  // The Whisper run going, with its progress; none between runs.
  platform::Published<std::optional<WhisperModelDownload>> download{this, std::nullopt};

  // Starts the run; refused without an engine and while a run is going. Without a ready model
  // the record says `downloading` for the model at once and follows the run; with one, the
  // record keeps it until the new model is ready. The store must outlive the run.
  StartResult start(SharedSettings& settings, WhisperModel model);
  // The same with a model file the user already has: it is copied into the model's folder
  // (the original is left as it is; a copy made for this, `move`, is moved) and checked like a
  // download.
  StartResult startFromFile(SharedSettings& settings, WhisperModel model, std::filesystem::path file, bool move = false);
  // The model's file in its folder.
  std::filesystem::path modelFile(WhisperModel model) const;
  // Stops the running run at once (nothing it does afterwards is written, the partial file is
  // removed). A record that followed the run goes back to not configured, with no progress;
  // a ready model the run would have replaced stays.
  void cancel(SharedSettings& settings);
  // Stops a run, deletes the stored model's folder (a symlink in it is removed, never
  // followed) and clears the record. On failure the record is left and the reason returned.
  std::optional<std::string> remove(SharedSettings& settings);

  // A Whisper model file on disk: a model chosen before stays until it is deleted.
  struct DownloadedModel {
    WhisperModel model = WhisperModel::tiny;
    std::int64_t bytes = 0;
    bool operator==(const DownloadedModel&) const = default;
  };
  // Every Whisper model file in its folder, in the catalogue's order (no partial files).
  std::vector<DownloadedModel> downloadedModels() const;
  // Deletes one Whisper model: the stored one as `remove` does, another by its folder alone
  // (a run getting it is stopped first).
  std::optional<std::string> removeModel(SharedSettings& settings, WhisperModel model);
  // What the on-device models take on disk: every Whisper model file, the Parakeet model and
  // the translator's own languages.
  std::int64_t storageBytes(const SharedSettings& settings) const;

  // The Parakeet model, the same way. Its record (parakeetMLXConfig) carries the status, the
  // progress and, when a run failed, the reason.
  bool hasParakeetEngine() const { return deps_.parakeetLoader.has_value(); }
  bool isParakeetRunning() const { return runs_[1] != nullptr; }
  // Whether the Parakeet run going downloads the model (not a check, not a file the user has).
  bool isParakeetDownloading() const;
  std::filesystem::path parakeetModelFile() const;
  StartResult startParakeet(SharedSettings& settings);
  StartResult startParakeetFromFile(SharedSettings& settings, std::filesystem::path file, bool move = false);
  // The installation check: the engine is built in (else the record says not available) and
  // a model is in its folder, which the engine then loads (ready, or the reason it failed).
  // Without a model the record says so as an error and nothing is downloaded.
  StartResult checkParakeet(SharedSettings& settings);
  void cancelParakeet(SharedSettings& settings);
  std::optional<std::string> removeParakeet(SharedSettings& settings);

private:
  struct Run;
  enum class Source { download, file, installed };
  StartResult begin(SharedSettings& settings, WhisperModel model, std::optional<std::filesystem::path> file, bool move);
  StartResult beginParakeet(SharedSettings& settings, Source from, std::optional<std::filesystem::path> file, bool move);
  StartResult launch(const std::shared_ptr<Run>& run);
  static boost::asio::awaitable<void> perform(std::shared_ptr<Run> run);
  void finish(const std::shared_ptr<Run>& run);
  // The engine's running run, if any, ends here: nothing it does afterwards is written. Gives
  // the run it stopped.
  std::shared_ptr<Run> stopRun(platform::SpeechModelKind kind);
  std::optional<std::string> removeFolder(const std::filesystem::path& folder) const;

  Dependencies deps_;
  std::shared_ptr<Run> runs_[2];  // Whisper's, Parakeet's
};

}  // namespace orvale
