#pragma once
// The one path by which the on-device Whisper model is made ready, stopped and removed. No
// model is fetched at run time: a "download" has the engine load and verify the files already
// placed in the model's folder, and only a load that succeeded marks the model ready, with the
// files' own size. One run at a time; cancelling stops it at once; removing deletes that
// model's folder and nothing it links to. The app owns one installer, so a run outlives the
// screen that started it.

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

class WhisperModelInstaller : public platform::ObservableObject {
public:
  static constexpr std::string_view kNoEngineReason = "No on-device Whisper engine is installed";
  // Progress reaches the settings store at most this often.
  static constexpr std::chrono::milliseconds kProgressInterval{100};
  // How much of the model one step of the verification reads.
  static constexpr std::size_t kReadStepBytes = 4 * 1024 * 1024;

  struct Dependencies {
    std::optional<platform::WhisperEngineLoader> loader;  // none: no engine is installed
    std::filesystem::path appSupport;                     // models live below it
    boost::asio::any_io_executor executor;                // where runs and their writes happen
    platform::Clock* clock = nullptr;                     // the system clock when none
  };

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
  // Stops the running run at once (nothing it does afterwards is written) and stores the
  // model as not configured, with no progress.
  void cancel(SharedSettings& settings);
  // Stops a run, deletes the stored model's folder (a symlink in it is removed, never
  // followed) and clears the record. On failure the record is left and the reason returned.
  std::optional<std::string> remove(SharedSettings& settings);

private:
  struct Run;
  static boost::asio::awaitable<void> perform(std::shared_ptr<Run> run);
  void finish(const std::shared_ptr<Run>& run);
  // The running run, if any, ends here: nothing it does afterwards is written.
  void stopRun();

  Dependencies deps_;
  std::shared_ptr<Run> run_;
};

}  // namespace orvale
