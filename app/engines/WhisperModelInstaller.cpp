/*
 * Makes on-device speech models ready for use: fetches the file by download, from a file of the
 * user's or from its folder, proves it by loading it with the engine, and records the outcome in
 * the settings. The start methods fill a Run; launch puts it in the slot of its kind in runs_ and
 * spawns perform, which does the work and ends in finish. A filled slot refuses a second run of
 * that kind, while Whisper and Parakeet may run side by side. Cancelling empties the slot at once
 * and the coroutine notices later, so perform checks stopped() after its waits before it touches
 * the installer or the settings. There are no locks here: the methods and the executor in deps_
 * must share one thread.
 */
#include "app/engines/WhisperModelInstaller.h"

#include "app/catalogue/ProviderStandIns.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/networking/URLSession.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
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

// The changes are made on a copy and assigned together, so observers of the field get one update
// and not one for each member. A change that leaves the record equal, such as a second cancel,
// assigns nothing.
template <class Record, class F>
void writeRecordField(platform::Published<Record>& field, F& change) {
  Record config = field.get();
  const Record before = config;
  change(config);
  if (config != before) field = config;
}

// The engine's settings record, changed in place and stored only when the change changed it.
// `change` takes either record (both have the status and the download fields).
template <class F>
void writeRecord(SharedSettings& settings, platform::SpeechModelKind kind, F&& change) {
  // Both branches are compiled whatever the kind, so a generic change must build for both records.
  // That is why the callers below put members that only one record has behind if constexpr
  // (requires ...).
  if (kind == platform::SpeechModelKind::whisper) writeRecordField(settings.localModels().whisperKitConfig, change);
  else writeRecordField(settings.localModels().parakeetMLXConfig, change);
}

// The place of a kind in runs_. The start methods and isParakeetDownloading use 0 and 1 directly,
// so the numbers must stay in step with this.
std::size_t runIndex(platform::SpeechModelKind kind) { return kind == platform::SpeechModelKind::whisper ? 0 : 1; }

// The published SHA-1 of each model (whisper.cpp's models/README.md).
std::string_view publishedWhisperSha1(WhisperModel model) {
  // No default case, so a compiler can warn when a model is added without its digest.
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

// One attempt to make a model ready. The slot, the coroutine, its completion handler and a posted
// cancellation share it, so it can outlive the installer; what it needs by then is held here and
// not looked up in deps_.
struct WhisperModelInstaller::Run {
  WhisperModelInstaller* owner = nullptr;  // cleared when the installer goes
  SharedSettings* settings = nullptr;
  platform::SpeechModelKind kind = platform::SpeechModelKind::whisper;
  WhisperModel model = WhisperModel::largeV3;  // Whisper's
  std::string name;  // for the log: "On-device Whisper model base"
  Source from = Source::download;
  // A ready Whisper model stays in the record while this run makes another one ready: only
  // success changes it, and nothing of the run's progress is stored.
  bool keepsReadyModel = false;
  fs::path folder;
  std::optional<fs::path> file;  // a file the user has, instead of a download
  bool moveFile = false;          // that file is a copy made for this run
  SpeechModelSource source;
  URLSession* session = nullptr;
  SpeechModelDownload::FreeSpace freeSpace;
  // Loads the model file in the folder; throws with the reason.
  std::function<boost::asio::awaitable<std::unique_ptr<platform::WhisperPipeline>>(fs::path)> load;
  platform::Clock* clock = nullptr;
  // Handed as a shared pointer to the copy and the download, so it stays valid for them however
  // the run ends. The plain cancelled beside it is what the code here reads.
  std::shared_ptr<std::atomic<bool>> cancelledFlag = std::make_shared<std::atomic<bool>>(false);
  boost::asio::any_io_executor executor;
  boost::asio::cancellation_signal signal;
  bool cancelled = false;
  bool done = false;  // the operation has completed: its slot's handler is gone

  // Once this is true, owner may be null and the record belongs to whoever stopped the run, so
  // neither may be used.
  bool stopped() const { return cancelled || owner == nullptr; }
  // The signal is emitted on the run's executor, and only while the operation runs: the
  // operation's handler in the slot hands the emission on through a pointer to itself, which
  // an operation that completed meanwhile would have freed.
  void stop(const std::shared_ptr<Run>& self) {
    // Both flags are set at once, before the signal goes out, so a coroutine that resumes in
    // between already sees the stop.
    cancelled = true;
    cancelledFlag->store(true);
    // done is read when the posted handler runs, not when it is posted, since the operation may
    // complete between the two. The captured pointer keeps the signal alive until then.
    boost::asio::post(executor, [self] {
      if (!self->done) self->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }
};

WhisperModelInstaller::WhisperModelInstaller(Dependencies deps) : deps_(std::move(deps)) {
  // The runs use the clock without checking it, so a null one is replaced here.
  if (!deps_.clock) deps_.clock = &platform::Clock::system();
}

// The owner is cleared before the stop, so a coroutine that resumes after the installer is gone
// returns at its next stopped() check. Nothing is removed from the disk here, unlike in stopRun.
WhisperModelInstaller::~WhisperModelInstaller() {
  for (auto& run : runs_)
    if (run) {
      run->owner = nullptr;
      run->stop(run);
    }
}

WhisperModelInstaller& WhisperModelInstaller::shared() {
  // The engine is built in; a processor without its instructions has none.
  static WhisperModelInstaller installer([] {
    const bool runs = !platform::whisperEngineUnavailableReason();
    Dependencies deps{runs ? std::optional(platform::systemWhisperEngineLoader()) : std::nullopt,
                      platform::ContainerPaths::shared().appSupport(), platform::MainLoop::executor(), nullptr};
    // Needs both the processor check and a build with the engine; otherwise the loader stays
    // unset.
    if (runs && platform::kParakeetEngineBuiltIn) deps.parakeetLoader = platform::systemParakeetEngineLoader();
    return deps;
  }());
  return installer;
}

// The first large model is published under another name than its raw value. This name is used in
// the address only; the file on the disk is named by the raw value.
std::string WhisperModelInstaller::publishedName(WhisperModel model) {
  return model == WhisperModel::large ? std::string("large-v1") : std::string(platform::rawValue(model));
}

// With a base address set for whisperKit in the environment, the model comes from there with just
// an estimated size. Otherwise the published address is used, and the digest and the exact size go
// with it.
SpeechModelSource WhisperModelInstaller::publishedSource(WhisperModel model) {
  SpeechModelSource source;
  const std::string published = "ggml-" + publishedName(model) + ".bin";
  source.fileName = "ggml-" + std::string(platform::rawValue(model)) + ".bin";
  source.estimatedBytes = sizeBytes(model);
  const auto& local = ProviderStandIns::environment().baseURLs;
  if (auto it = local.find(AIProvider::whisperKit); it != local.end()) {
    source.url = it->second + "/" + published;
  } else {
    source.url = std::string(kPublishedModels) + "/" + published;
    source.sha1 = std::string(publishedWhisperSha1(model));
    source.bytes = sizeBytes(model);  // a download stops there
  }
  return source;
}

// Either address comes with an estimated size only: no digest and no exact size are set for this
// model.
SpeechModelSource WhisperModelInstaller::publishedParakeetSource() {
  SpeechModelSource source;
  source.fileName = std::string(platform::kParakeetModelFileName);
  source.estimatedBytes = kParakeetEstimatedBytes;
  const auto& local = ProviderStandIns::environment().baseURLs;
  auto it = local.find(AIProvider::parakeetMLX);
  source.url = (it != local.end() ? it->second : std::string(kPublishedParakeetModels)) + "/" + source.fileName;
  return source;
}

// The processor's reason comes first, as the more exact one; the general reason is for an engine
// absent on a processor that could run it.
std::optional<std::string> WhisperModelInstaller::unavailableReason() const {
  if (hasEngine()) return std::nullopt;
  if (auto reason = platform::whisperEngineUnavailableReason()) return reason;
  return std::string(kNoEngineReason);
}

fs::path WhisperModelInstaller::modelFile(WhisperModel model) const {
  return platform::whisperModelFile(modelFolder(model), std::string(platform::rawValue(model)));
}

fs::path WhisperModelInstaller::modelFolder(WhisperModel model) const {
  return platform::whisperModelFolder(deps_.appSupport, std::string(platform::rawValue(model)));
}

// A run that takes in a file or checks the installed one fills the same slot but does not count as
// a download.
bool WhisperModelInstaller::isParakeetDownloading() const { return runs_[1] && runs_[1]->from == Source::download; }

fs::path WhisperModelInstaller::parakeetModelFile() const { return platform::parakeetModelFile(deps_.appSupport); }

WhisperModelInstaller::StartResult WhisperModelInstaller::start(SharedSettings& settings, WhisperModel model) {
  return begin(settings, model, std::nullopt, false);
}

WhisperModelInstaller::StartResult WhisperModelInstaller::startFromFile(SharedSettings& settings, WhisperModel model, fs::path file,
                                                                        bool move) {
  return begin(settings, model, std::move(file), move);
}

WhisperModelInstaller::StartResult WhisperModelInstaller::begin(SharedSettings& settings, WhisperModel model,
                                                                std::optional<fs::path> file, bool move) {
  if (!hasEngine()) return StartResult::noEngine;
  if (runs_[0]) return StartResult::alreadyRunning;
  auto run = std::make_shared<Run>();
  run->settings = &settings;
  run->kind = platform::SpeechModelKind::whisper;
  run->model = model;
  run->name = "On-device Whisper model " + std::string(platform::rawValue(model));
  run->from = file ? Source::file : Source::download;
  run->folder = modelFolder(model);
  run->file = std::move(file);
  run->moveFile = move;
  run->source = deps_.sources ? deps_.sources(model) : publishedSource(model);
  // The loader is copied into the closure, so the load does not need the installer. By the time it
  // is called the file is in the folder, hence download is off.
  run->load = [loader = *deps_.loader, model](fs::path folder) {
    platform::WhisperEngineConfig config;
    config.model = std::string(platform::rawValue(model));
    config.modelFolder = std::move(folder);
    config.download = false;
    return loader(config);
  };
  lastError = std::nullopt;
  failedModel = std::nullopt;
  // The model in use stays so while its file is there to use.
  const WhisperKitSettings current = settings.localModels().whisperKitConfig.get();
  std::error_code ec;
  // symlink_status does not follow links, so a link in the model's place does not count as its
  // file. Example: base is ready and small is started. The record stays at base and ready
  // throughout, and moves to small only when small has loaded; if small fails, base remains in
  // use.
  run->keepsReadyModel = current.status == LocalModelStatus::ready &&
                         fs::is_regular_file(fs::symlink_status(modelFile(current.selectedModel), ec));
  return launch(run);
}

WhisperModelInstaller::StartResult WhisperModelInstaller::startParakeet(SharedSettings& settings) {
  return beginParakeet(settings, Source::download, std::nullopt, false);
}

WhisperModelInstaller::StartResult WhisperModelInstaller::startParakeetFromFile(SharedSettings& settings, fs::path file, bool move) {
  return beginParakeet(settings, Source::file, std::move(file), move);
}

// Proves a model already in its folder without ever downloading: with no file there the run fails
// with kNoParakeetModelReason. Without an engine there is no run, and the record is set to
// notAvailable instead.
WhisperModelInstaller::StartResult WhisperModelInstaller::checkParakeet(SharedSettings& settings) {
  if (!hasParakeetEngine()) {
    writeRecord(settings, platform::SpeechModelKind::parakeet, [](auto& c) { c.status = LocalModelStatus::notAvailable; });
    return StartResult::noEngine;
  }
  return beginParakeet(settings, Source::installed, std::nullopt, false);
}

// keepsReadyModel stays false here, so a Parakeet run takes the record over from its start, even
// when a model was ready before.
WhisperModelInstaller::StartResult WhisperModelInstaller::beginParakeet(SharedSettings& settings, Source from,
                                                                        std::optional<fs::path> file, bool move) {
  if (!hasParakeetEngine()) return StartResult::noEngine;
  if (runs_[1]) return StartResult::alreadyRunning;
  auto run = std::make_shared<Run>();
  run->settings = &settings;
  run->kind = platform::SpeechModelKind::parakeet;
  run->name = "Parakeet model";
  run->from = from;
  run->folder = platform::parakeetModelFolder(deps_.appSupport);
  run->file = std::move(file);
  run->moveFile = move;
  run->source = deps_.parakeetSource ? deps_.parakeetSource() : publishedParakeetSource();
  // This loader takes the file, where Whisper's takes the folder, so the name is joined on. The
  // name is captured and not the run, since a run whose own load held it would never be freed.
  run->load = [loader = *deps_.parakeetLoader, name = run->source.fileName](fs::path folder) { return loader(folder / name); };
  return launch(run);
}

// Common end of both begin methods. The record, the download and the slot are all set before
// objectDidChange is emitted, so an observer that looks at once sees the run in place.
WhisperModelInstaller::StartResult WhisperModelInstaller::launch(const std::shared_ptr<Run>& run) {
  run->owner = this;
  run->session = deps_.session ? deps_.session : &URLSession::shared();
  run->freeSpace = deps_.freeSpace;
  run->clock = deps_.clock;
  run->executor = deps_.executor;
  // The Whisper model chosen is stored only now, as the run starts, unless a ready one stays in
  // use until this one is ready.
  if (!run->keepsReadyModel)
    writeRecord(*run->settings, run->kind, [model = run->model](auto& c) {
      // The constexpr tests leave out a member that the record at hand does not have:
      // selectedModel is Whisper's, errorMessage is Parakeet's.
      if constexpr (requires { c.selectedModel; }) c.selectedModel = model;
      c.status = LocalModelStatus::downloading;
      c.downloadProgress = 0;
      c.downloadedBytes = 0;
      if constexpr (requires { c.errorMessage; }) c.errorMessage = std::nullopt;
    });
  // Set even when the record is left alone: it is then the only place where the progress of a run
  // beside a ready model shows.
  if (run->kind == platform::SpeechModelKind::whisper) download = WhisperModelDownload{run->model, 0, 0};
  runs_[runIndex(run->kind)] = run;
  objectDidChange().emit();
  logInstaller("Getting " + run->name + " from " + (run->file ? run->file->string() : run->from == Source::installed ? run->folder.string() : run->source.url));
  // The handler holds the run, so the signal its slot belongs to outlives the operation.
  boost::asio::co_spawn(deps_.executor, perform(run),
                        boost::asio::bind_cancellation_slot(run->signal.slot(), [run](const std::exception_ptr&) { run->done = true; }));
  return StartResult::started;
}

// A run that was cancelled may have a successor in the slot by now. The comparison keeps the old
// one from clearing the new one's slot and download.
void WhisperModelInstaller::finish(const std::shared_ptr<Run>& run) {
  auto& slot = runs_[runIndex(run->kind)];
  if (slot != run) return;
  slot.reset();
  if (run->kind == platform::SpeechModelKind::whisper) download = std::nullopt;
  objectDidChange().emit();
}

// Two stages: get the file into the folder, then load it. The run is taken by value, so the
// coroutine's frame keeps it alive across every wait.
boost::asio::awaitable<void> WhisperModelInstaller::perform(std::shared_ptr<Run> run) {
  // Ends the run with a reason, unless it was stopped, when the record is already settled. A
  // Whisper reason goes to lastError and failedModel, which is how a failure shows when the record
  // keeps its ready model. The reason is moved last, after the record and the log have used it.
  auto fail = [run](std::string reason) {
    if (run->stopped()) return;
    if (!run->keepsReadyModel)
      writeRecord(*run->settings, run->kind, [&reason](auto& c) {
        c.status = LocalModelStatus::error;
        if constexpr (requires { c.errorMessage; }) c.errorMessage = reason;
      });
    logInstaller(run->name + " failed: " + reason, LogEntry::LogLevel::error);
    if (run->kind == platform::SpeechModelKind::whisper) {
      run->owner->failedModel = run->model;
      run->owner->lastError = std::move(reason);
    }
    run->owner->finish(run);
  };

  // Progress goes to the record at most every kProgressInterval; the last hundredth is the
  // engine's load.
  auto lastWrite = std::make_shared<std::chrono::steady_clock::time_point>(run->clock->monotonicNow() - kProgressInterval);
  auto progress = [run, lastWrite](SpeechModelProgress p) {
    if (run->stopped()) return;
    const auto now = run->clock->monotonicNow();
    // The report that reaches the total passes whatever the interval, so the display does not stay
    // short of the end. The first one passes too, because lastWrite starts one interval in the
    // past.
    if (now - *lastWrite < kProgressInterval && p.received < p.total) return;
    *lastWrite = now;
    // 50 of 200 bytes give 0.25 * 0.99 = 0.2475 and all 200 give 0.99; 1.0 is written once the
    // engine has loaded the file. The cap matters when the total was an estimate and more arrives,
    // and a total of 0 gives 0 instead of a division by zero.
    const double fraction = p.total > 0 ? std::min(0.99, static_cast<double>(p.received) / static_cast<double>(p.total) * 0.99) : 0.0;
    if (run->kind == platform::SpeechModelKind::whisper) run->owner->download = WhisperModelDownload{run->model, fraction, p.received};
    if (!run->keepsReadyModel)
      writeRecord(*run->settings, run->kind, [fraction, p](auto& c) {
        c.downloadProgress = fraction;
        c.downloadedBytes = p.received;
      });
  };

  // Kept for after the try blocks, so that a stop is looked at before a reason is reported.
  std::optional<std::string> problem;
  std::int64_t bytes = 0;
  const fs::path target = run->folder / run->source.fileName;
  try {
    std::error_code ec;
    // The order decides: a file the user gave is used even when a model is already in place, a
    // file in place saves the download, and a check of the installed model stops short of
    // downloading.
    if (run->file) {
      bytes = co_await SpeechModelDownload::adopt(*run->file, run->source, run->folder, run->kind, run->cancelledFlag, run->moveFile);
    } else if (fs::is_regular_file(fs::symlink_status(target, ec))) {
      // Downloaded before (the record was lost or reset): its layout is checked again below by the load.
      bytes = static_cast<std::int64_t>(fs::file_size(target, ec));
    } else if (run->from == Source::installed) {
      problem = std::string(kNoParakeetModelReason);
    } else {
      bytes = co_await SpeechModelDownload::run(*run->session, run->source, run->folder, run->kind, progress, run->cancelledFlag,
                                                run->freeSpace);
    }
  } catch (const SpeechModelDownloadError& e) {
    problem = e.what();
  } catch (const std::exception& e) {
    problem = run->stopped() ? std::string("cancelled") : std::string(e.what());
  }
  // The wait above may have outlasted a cancel or the installer. Whoever stopped the run has dealt
  // with the slot and the record, so it leaves without a trace.
  if (run->stopped()) co_return;
  if (problem) {
    fail(*problem);
    co_return;
  }

  try {
    // Loaded only to prove that the engine accepts the file: the pipeline is let go at the end of
    // this block.
    auto pipeline = co_await run->load(run->folder);
    // A loader may also fail by giving null, with no reason of its own.
    if (!pipeline) problem = "The engine could not load " + run->source.fileName;
  } catch (const std::exception& e) {
    problem = e.what();
  }
  // The load is a second wait, so the check is needed again before the record is written.
  if (run->stopped()) co_return;
  if (problem) {
    fail(*problem);
    co_return;
  }
  const auto date = run->clock->now();
  // Written whether or not a ready model was kept: this is the point where the selection moves to
  // the new model.
  writeRecord(*run->settings, run->kind, [bytes, date, model = run->model](auto& c) {
    if constexpr (requires { c.selectedModel; }) c.selectedModel = model;
    c.status = LocalModelStatus::ready;
    c.downloadProgress = 1.0;
    c.downloadedBytes = bytes;
    if constexpr (requires { c.lastDownloadDate; }) c.lastDownloadDate = date;
  });
  logInstaller(run->name + " is ready (" + std::to_string(bytes) + " bytes)");
  // After the record, so observers told by finish already find the model ready.
  run->owner->finish(run);
}

// Stops the run of this kind and gives it back, or null when there was none, so that cancel can
// see whether it kept a ready model.
std::shared_ptr<WhisperModelInstaller::Run> WhisperModelInstaller::stopRun(platform::SpeechModelKind kind) {
  auto& slot = runs_[runIndex(kind)];
  if (!slot) return nullptr;
  auto run = slot;
  // Emptied at once, without waiting for the coroutine: a new start is accepted straight away, and
  // a late finish of the old run finds the slot no longer its own.
  slot.reset();
  run->stop(run);
  // What a cancelled download kept is not kept.
  std::error_code ec;
  // The error is ignored, since a run that was not downloading has no partial file.
  fs::remove(SpeechModelDownload::partialFile(run->folder, run->source.fileName), ec);
  if (kind == platform::SpeechModelKind::whisper) download = std::nullopt;
  objectDidChange().emit();
  return run;
}

// A run beside a ready model never touched the record, so it is left as it is. In the other cases
// it goes back to notConfigured, also when no run was under way.
void WhisperModelInstaller::cancel(SharedSettings& settings) {
  const auto run = stopRun(platform::SpeechModelKind::whisper);
  if (run && run->keepsReadyModel) return;
  writeRecord(settings, platform::SpeechModelKind::whisper, [](auto& c) {
    c.status = LocalModelStatus::notConfigured;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
  });
}

// No check for a kept model as in cancel: a Parakeet run has always taken the record over.
void WhisperModelInstaller::cancelParakeet(SharedSettings& settings) {
  stopRun(platform::SpeechModelKind::parakeet);
  writeRecord(settings, platform::SpeechModelKind::parakeet, [](auto& c) {
    c.status = LocalModelStatus::notConfigured;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
  });
}

// Gives the reason of a failure, or nothing. A folder that is not there is no failure: remove_all
// then removes nothing and sets no error.
std::optional<std::string> WhisperModelInstaller::removeFolder(const fs::path& folder) const {
  std::error_code ec;
  // remove_all takes a symlink away as a link: neither the folder nor anything in it is followed.
  fs::remove_all(folder, ec);
  if (!ec) return std::nullopt;
  std::string reason = "The model folder " + folder.string() + " could not be removed: " + ec.message();
  logInstaller(reason, LogEntry::LogLevel::error);
  return reason;
}

// The run is stopped first, whichever Whisper model it was for, and the folder goes before the
// record: if it cannot be removed, the record still names the model whose files remain. The
// selected model stays selected.
std::optional<std::string> WhisperModelInstaller::remove(SharedSettings& settings) {
  stopRun(platform::SpeechModelKind::whisper);
  if (auto failed = removeFolder(modelFolder(settings.localModels().whisperKitConfig->selectedModel))) return failed;
  // Typed for this record, since it clears members the shared form does not cover. It needs a name
  // because writeRecordField takes its change by non-const reference.
  auto cleared = [](WhisperKitSettings& c) {
    c.status = LocalModelStatus::notConfigured;
    c.isEnabled = false;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
    c.lastDownloadDate = std::nullopt;
  };
  writeRecordField(settings.localModels().whisperKitConfig, cleared);
  return std::nullopt;
}

// Goes by the files on the disk and not by the record, so models fetched earlier and no longer
// selected are found too. Links are not counted, nor is a file whose size cannot be read, for
// instance because it has just gone.
std::vector<WhisperModelInstaller::DownloadedModel> WhisperModelInstaller::downloadedModels() const {
  std::vector<DownloadedModel> out;
  for (WhisperModel m : platform::allCases<WhisperModel>()) {
    std::error_code ec;
    const fs::path file = modelFile(m);
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
    const auto bytes = fs::file_size(file, ec);
    if (!ec) out.push_back(DownloadedModel{m, static_cast<std::int64_t>(bytes)});
  }
  return out;
}

// The selected model goes through remove, which also clears the record. For another one a run is
// cancelled only if it is fetching that very model, so removing one model does not end the
// download of a second.
std::optional<std::string> WhisperModelInstaller::removeModel(SharedSettings& settings, WhisperModel model) {
  if (settings.localModels().whisperKitConfig->selectedModel == model) return remove(settings);
  if (runs_[0] && runs_[0]->model == model) cancel(settings);
  return removeFolder(modelFolder(model));
}

// Adds up the Whisper files, the Parakeet file and the translation languages. The first two are
// measured on the disk, while the languages count with the size in their record, leaving out those
// that belong to the system.
std::int64_t WhisperModelInstaller::storageBytes(const SharedSettings& settings) const {
  std::int64_t total = 0;
  for (const auto& m : downloadedModels()) total += m.bytes;
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(parakeetModelFile(), ec))) {
    const auto bytes = fs::file_size(parakeetModelFile(), ec);
    if (!ec) total += static_cast<std::int64_t>(bytes);
  }
  for (const auto& l : settings.localModels().appleTranslationConfig->downloadedLanguages)
    if (!l.isSystem) total += l.sizeBytes;
  return total;
}

// Same order as remove: the run, the folder, then the record, which stays unchanged if the folder
// cannot be removed. The error message is cleared too, so an old failure does not outlive the
// model.
std::optional<std::string> WhisperModelInstaller::removeParakeet(SharedSettings& settings) {
  stopRun(platform::SpeechModelKind::parakeet);
  if (auto failed = removeFolder(platform::parakeetModelFolder(deps_.appSupport))) return failed;
  auto cleared = [](ParakeetMLXSettings& c) {
    c.status = LocalModelStatus::notConfigured;
    c.isEnabled = false;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
    c.errorMessage = std::nullopt;
  };
  writeRecordField(settings.localModels().parakeetMLXConfig, cleared);
  return std::nullopt;
}

}  // namespace orvale
