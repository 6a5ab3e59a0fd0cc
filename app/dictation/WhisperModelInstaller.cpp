/*
 * Gets a Whisper model file into its folder, has the engine load it as proof, and mirrors each
 * stage into the settings record. Both ways of starting go through begin, which records the
 * download and spawns perform; perform fetches, adopts or finds the file, loads it, then writes
 * ready or error. A run's state lives in a shared Run, so stopping or destroying the installer
 * detaches the coroutine without waiting for it. A detached run may therefore still resume, which
 * is why perform asks stopped() after its waits and finish compares runs. Nothing here is locked
 * except one atomic flag, so calls belong on the executor that runs the coroutine.
 */
#include "app/dictation/WhisperModelInstaller.h"

#include "app/dictation/ProviderEndpoints.h"
#include "core/networking/URLSession.h"
#include "core/services/SharedLogManager.h"
#include "platform/Containers.h"
#include "platform/MainLoop.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace orvale {

namespace fs = std::filesystem;

namespace {

void logInstaller(std::string message, LogEntry::LogLevel level = LogEntry::LogLevel::info) {
  try {
    SharedLogManager::logDetached(std::move(message), "LocalModels", level);
  } catch (...) {
    // logging never fails the caller
  }
}

// Works on a copy and stores it only when the change made a difference, so resetting a record that
// is already reset causes no write to the settings store.
void writeWhisperRecord(SharedSettings& settings, const std::function<void(WhisperKitSettings&)>& change) {
  WhisperKitSettings config = settings.whisperKitConfig.get();
  const WhisperKitSettings before = config;
  change(config);
  if (config != before) settings.whisperKitConfig = config;
}

// The published SHA-1 of each model (whisper.cpp's models/README.md).
std::string_view publishedWhisperSha1(WhisperModel model) {
  switch (model) {
    case WhisperModel::tinyEn: return "c78c86eb1a8faa21b369bcd33207cc90d64ae9df";
    case WhisperModel::tiny: return "bd577a113a864445d4c299885e0cb97d4ba92b5f";
    case WhisperModel::base: return "465707469ff3a37a2b9b8d8f89f2f99de7299dac";
    case WhisperModel::small: return "55356645c2b361a969dfd0ef2c5a50d530afd8d5";
    case WhisperModel::medium: return "fd9727b6e1217c2f614f9b698455c4ffd82463b4";
    case WhisperModel::large: return "b1caaf735c4cc1429223d5a74f0f4d0b9b59a299";
    case WhisperModel::largeV2: return "0f4c8e34f21cf1a914c59d8b3ce882345ad349d6";
    case WhisperModel::largeV3: return "ad82bf6a9043ceed055076d0fd39f5f186ff8062";
    case WhisperModel::largeV3Turbo: return "4af2b29d7ec73d781377bfd1758ca957a807e941";
  }
  return {};
}

}  // namespace

// Shared by the installer, the coroutine and the completion handler, so it outlives whichever of
// them goes first. Settings and owner are raw pointers and may be used only while stopped() is
// false.
struct WhisperModelInstaller::Run {
  WhisperModelInstaller* owner = nullptr;  // cleared when the installer goes
  SharedSettings* settings = nullptr;
  WhisperModel model = WhisperModel::largeV3;
  fs::path folder;
  std::optional<fs::path> file;  // a file the user has, instead of a download
  bool moveFile = false;          // that file is a copy made for this run
  SpeechModelSource source;
  URLSession* session = nullptr;
  platform::WhisperEngineLoader loader;
  platform::Clock* clock = nullptr;
  // The download gets this atomic flag as its own stop sign; the plain bool `cancelled` serves the
  // run's own steps. stop() sets both.
  std::shared_ptr<std::atomic<bool>> cancelledFlag = std::make_shared<std::atomic<bool>>(false);
  boost::asio::any_io_executor executor;
  boost::asio::cancellation_signal signal;
  bool cancelled = false;
  bool done = false;  // the operation has completed: its slot's handler is gone

  // Asked again after a wait and before settings or owner is touched: either can have become off
  // limits while the coroutine was suspended.
  bool stopped() const { return cancelled || owner == nullptr; }
  // The signal is emitted on the run's executor, and only while the operation runs: the
  // operation's handler in the slot hands the emission on through a pointer to itself, which
  // an operation that completed meanwhile would have freed.
  void stop(const std::shared_ptr<Run>& self) {
    // Both flags are set before the emission is posted, so a coroutine that resumes ahead of the
    // posted handler already sees the stop. The handler holds self, which keeps the signal alive
    // once the installer has let go of the run.
    cancelled = true;
    cancelledFlag->store(true);
    boost::asio::post(executor, [self] {
      if (!self->done) self->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }
};

WhisperModelInstaller::WhisperModelInstaller(Dependencies deps) : deps_(std::move(deps)) {
  // Filled in once here, so a run can copy the pointer and use it without a null check.
  if (!deps_.clock) deps_.clock = &platform::Clock::system();
}

WhisperModelInstaller::~WhisperModelInstaller() {
  if (run_) {
    // With owner cleared, a coroutine that resumes later returns without reaching into the
    // destroyed installer. The destructor does not wait for it.
    run_->owner = nullptr;
    run_->stop(run_);
  }
}

// Built on the first call and kept until the process exits. When the platform gives a reason
// against the engine, the loader stays empty and begin answers noEngine.
WhisperModelInstaller& WhisperModelInstaller::shared() {
  // The engine is built in; a processor without its instructions has none.
  static WhisperModelInstaller installer(Dependencies{
      platform::whisperEngineUnavailableReason() ? std::nullopt : std::optional(platform::systemWhisperEngineLoader()),
      platform::ContainerPaths::shared().appSupport(), platform::MainLoop::executor(), nullptr});
  return installer;
}

std::string WhisperModelInstaller::publishedName(WhisperModel model) {
  return model == WhisperModel::large ? std::string("large-v1") : std::string(platform::rawValue(model));
}

SpeechModelSource WhisperModelInstaller::publishedSource(WhisperModel model) {
  SpeechModelSource source;
  // Two names are in play: the address uses the published name and the file on disk uses the raw
  // value. For `large` the address ends in ggml-large-v1.bin, while modelFile and modelFolder go
  // by the raw value.
  const std::string published = "ggml-" + publishedName(model) + ".bin";
  source.fileName = "ggml-" + std::string(platform::rawValue(model)) + ".bin";
  source.estimatedBytes = sizeBytes(model);
  const auto& local = ProviderEndpoints::environmentURLs().baseURLs;
  if (auto it = local.find(AIProvider::whisperKit); it != local.end()) {
    source.url = it->second + "/" + published;
  } else {
    source.url = std::string(kPublishedModels) + "/" + published;
    source.sha1 = std::string(publishedWhisperSha1(model));
  }
  return source;
}

std::optional<std::string> WhisperModelInstaller::unavailableReason() const {
  if (hasEngine()) return std::nullopt;
  // The platform's specific reason wins; the general sentence covers an installer that was simply
  // given no loader.
  if (auto reason = platform::whisperEngineUnavailableReason()) return reason;
  return std::string(kNoEngineReason);
}

fs::path WhisperModelInstaller::modelFile(WhisperModel model) const {
  return platform::whisperModelFile(modelFolder(model), std::string(platform::rawValue(model)));
}

fs::path WhisperModelInstaller::modelFolder(WhisperModel model) const {
  return platform::whisperModelFolder(deps_.appSupport, std::string(platform::rawValue(model)));
}

WhisperModelInstaller::StartResult WhisperModelInstaller::start(SharedSettings& settings, WhisperModel model) {
  return begin(settings, model, std::nullopt, false);
}

WhisperModelInstaller::StartResult WhisperModelInstaller::startFromFile(SharedSettings& settings, WhisperModel model, fs::path file,
                                                                        bool move) {
  return begin(settings, model, std::move(file), move);
}

WhisperModelInstaller::StartResult WhisperModelInstaller::begin(SharedSettings& settings, WhisperModel model,
                                                                std::optional<fs::path> file, bool move) {
  // Both refusals come before the first write, so a refused start leaves the record and lastError
  // as they were.
  if (!hasEngine()) return StartResult::noEngine;
  if (run_) return StartResult::alreadyRunning;
  writeWhisperRecord(settings, [model](WhisperKitSettings& c) {
    c.selectedModel = model;
    c.status = LocalModelStatus::downloading;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
  });
  auto run = std::make_shared<Run>();
  run->owner = this;
  run->settings = &settings;
  run->model = model;
  run->folder = modelFolder(model);
  run->file = std::move(file);
  run->moveFile = move;
  // A lookup supplied in the dependencies replaces the published source entirely, including its
  // file name and sum.
  run->source = deps_.sources ? deps_.sources(model) : publishedSource(model);
  run->session = deps_.session ? deps_.session : &URLSession::shared();
  // The hasEngine check above guarantees a loader to dereference.
  run->loader = *deps_.loader;
  run->clock = deps_.clock;
  run->executor = deps_.executor;
  // Set before listeners are told, so that a listener asking isRunning gets true and a second
  // start from there is refused.
  run_ = run;
  lastError = std::nullopt;
  objectDidChange().emit();
  logInstaller("Getting on-device Whisper model " + std::string(platform::rawValue(model)) + " from " +
               (run->file ? run->file->string() : run->source.url));
  // The handler holds the run, so the signal its slot belongs to outlives the operation.
  boost::asio::co_spawn(deps_.executor, perform(run),
                        boost::asio::bind_cancellation_slot(run->signal.slot(), [run](const std::exception_ptr&) { run->done = true; }));
  return StartResult::started;
}

void WhisperModelInstaller::finish(const std::shared_ptr<Run>& run) {
  // A stopped run is no longer run_, and a newer one may have taken its place. Without this
  // comparison the old run's ending would clear the new run.
  if (run_ != run) return;
  run_.reset();
  objectDidChange().emit();
}

// Static on purpose of lifetime: the coroutine owns its share of the Run and reaches the installer
// only through run->owner, after a stopped() check.
boost::asio::awaitable<void> WhisperModelInstaller::perform(std::shared_ptr<Run> run) {
  const std::string name(platform::rawValue(run->model));
  auto fail = [run](std::string reason) {
    if (run->stopped()) return;
    writeWhisperRecord(*run->settings, [](WhisperKitSettings& c) { c.status = LocalModelStatus::error; });
    logInstaller("On-device Whisper model " + std::string(platform::rawValue(run->model)) + " failed: " + reason,
                 LogEntry::LogLevel::error);
    // The reason is stored before finish, so the change that finish announces finds it in place.
    run->owner->lastError = std::move(reason);
    run->owner->finish(run);
  };

  // Progress goes to the record at most every kProgressInterval; the last hundredth is the
  // engine's load.
  auto lastWrite = std::make_shared<std::chrono::steady_clock::time_point>(run->clock->monotonicNow() - kProgressInterval);
  // lastWrite begins one interval in the past, so the first report is written at once. It is
  // shared because copies of this callback must go by the same time stamp.
  auto progress = [run, lastWrite](SpeechModelProgress p) {
    if (run->stopped()) return;
    const auto now = run->clock->monotonicNow();
    // With reports at 0, 40 and 100 ms, the first and third are written and the second is dropped.
    // A report with everything received passes even inside the interval, so the end of the
    // download is not lost.
    if (now - *lastWrite < kProgressInterval && p.received < p.total) return;
    *lastWrite = now;
    // 50 of 200 bytes gives 0.2475 and a full download gives 0.99. An unknown total of zero gives
    // 0 instead of a division by zero, and the cap holds if more arrives than was announced.
    const double fraction = p.total > 0 ? std::min(0.99, static_cast<double>(p.received) / static_cast<double>(p.total) * 0.99) : 0.0;
    writeWhisperRecord(*run->settings, [fraction, p](WhisperKitSettings& c) {
      c.downloadProgress = fraction;
      c.downloadedBytes = p.received;
    });
  };

  std::optional<std::string> problem;
  std::int64_t bytes = 0;
  const fs::path target = run->folder / run->source.fileName;
  try {
    std::error_code ec;
    // A file given by the caller wins, even over one already in the folder. Next comes a regular
    // file at the target, used without a download. symlink_status does not follow links, so a link
    // at the target does not count as a file and leads to the download.
    if (run->file) {
      bytes = co_await SpeechModelDownload::adopt(*run->file, run->source, run->folder, platform::SpeechModelKind::whisper, run->cancelledFlag,
                                                  run->moveFile);
    } else if (fs::is_regular_file(fs::symlink_status(target, ec))) {
      // Downloaded before (the record was lost or reset): its layout is checked again below by the load.
      bytes = static_cast<std::int64_t>(fs::file_size(target, ec));
    } else {
      bytes = co_await SpeechModelDownload::run(*run->session, run->source, run->folder, platform::SpeechModelKind::whisper, progress,
                                                run->cancelledFlag);
    }
  } catch (const SpeechModelDownloadError& e) {
    problem = e.what();
  } catch (const std::exception& e) {
    // Stopping can end the wait with an exception. Its text is not reported, since the check below
    // returns first.
    problem = run->stopped() ? std::string("cancelled") : std::string(e.what());
  }
  // A stopped run leaves silently: whoever stopped it has taken over the record, and owner may be
  // null.
  if (run->stopped()) co_return;
  if (problem) {
    fail(*problem);
    co_return;
  }

  platform::WhisperEngineConfig config;
  config.model = name;
  config.modelFolder = run->folder;
  // The file is in the folder by now, so the engine is asked to load it and not to fetch anything.
  config.download = false;
  try {
    // A null pipeline counts as a failure just as an exception does. The run needs only the
    // success of the load and does nothing more with the pipeline.
    auto pipeline = co_await run->loader(config);
    if (!pipeline) problem = "The engine could not load " + name;
  } catch (const std::exception& e) {
    problem = e.what();
  }
  // The load was another wait, so the run may have been stopped since the check before it.
  if (run->stopped()) co_return;
  if (problem) {
    fail(*problem);
    co_return;
  }
  const auto date = run->clock->now();
  // Only here does progress go from 0.99 to 1.0. The byte count comes from whichever of the three
  // branches supplied the file.
  writeWhisperRecord(*run->settings, [bytes, date](WhisperKitSettings& c) {
    c.status = LocalModelStatus::ready;
    c.downloadProgress = 1.0;
    c.downloadedBytes = bytes;
    c.lastDownloadDate = date;
  });
  logInstaller("On-device Whisper model " + name + " is ready (" + std::to_string(bytes) + " bytes)");
  run->owner->finish(run);
}

void WhisperModelInstaller::stopRun() {
  if (!run_) return;
  // The local copy keeps the run alive after run_ is emptied. From then on isRunning is false,
  // although the coroutine may still be unwinding.
  auto run = run_;
  run_.reset();
  run->stop(run);
  // What a cancelled download kept is not kept.
  std::error_code ec;
  // The error code is ignored: there may be no partial file, and failing to delete one does not
  // hold up the stop.
  fs::remove(SpeechModelDownload::partialFile(run->folder, run->source.fileName), ec);
  objectDidChange().emit();
}

void WhisperModelInstaller::cancel(SharedSettings& settings) {
  // Stopping comes first, so a late progress report cannot overwrite the values stored below.
  stopRun();
  writeWhisperRecord(settings, [](WhisperKitSettings& c) {
    c.status = LocalModelStatus::notConfigured;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
  });
}

std::optional<std::string> WhisperModelInstaller::remove(SharedSettings& settings) {
  stopRun();
  // begin stores the model it starts as the selected one, so this is also the folder of the run
  // just stopped. Folders of other models stay.
  const fs::path folder = modelFolder(settings.whisperKitConfig->selectedModel);
  std::error_code ec;
  // remove_all takes a symlink away as a link: neither the folder nor anything in it is followed.
  fs::remove_all(folder, ec);
  // A folder that does not exist is not an error for remove_all, so removing twice succeeds and
  // still resets the record.
  if (ec) {
    std::string reason = "The model folder " + folder.string() + " could not be removed: " + ec.message();
    logInstaller(reason, LogEntry::LogLevel::error);
    return reason;
  }
  // Unlike cancel, this also switches the feature off and forgets the download date. The selected
  // model stays as it was.
  writeWhisperRecord(settings, [](WhisperKitSettings& c) {
    c.status = LocalModelStatus::notConfigured;
    c.isEnabled = false;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
    c.lastDownloadDate = std::nullopt;
  });
  return std::nullopt;
}

}  // namespace orvale
