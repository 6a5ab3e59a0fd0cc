/*
 * Opens the record store, puts one object context over it and starts the cloud mirror on it.
 * Exceptions from loading, saving and starting the mirror are caught and logged, and load and save
 * failures are also kept as text for callers to query. A remote change travels from the store's
 * handler through handleRemoteChange, which posts to the main executor, where the signal is
 * emitted. Callbacks hold alive_ weakly, so work that runs after destruction does nothing. For the
 * process-wide instance, configureShared has to run before the first call of shared.
 */
#include "app/persistence/PersistenceController.h"

#include "app/persistence/OrvaleModel.h"
#include "core/Constants.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/CloudFolderMirror.h"
#include "platform/store/CloudMirror.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"

#include <boost/asio/post.hpp>

#include <stdexcept>

namespace orvale {

namespace fs = std::filesystem;
using Level = LogEntry::LogLevel;

namespace {

// What configureShared() gave shared() (either may be called from any thread).
platform::Mutex sharedControllerMutex;
std::optional<PersistenceController::Dependencies> sharedControllerDependencies ORVALE_GUARDED_BY(sharedControllerMutex);
// Set at the start of the first shared() call, before the controller is built, so a late
// configureShared() throws instead of being ignored.
bool sharedControllerMade ORVALE_GUARDED_BY(sharedControllerMutex) = false;

// The folder of the store: the container when it exists or can be made, else the fallback.
fs::path storeFolder(const PersistenceController::Dependencies& deps) {
  if (deps.container) {
    try {
      // When this throws, control leaves the catch and reaches the fallback return below, just as
      // if no container had been given.
      platform::ensurePrivateDirectory(*deps.container);
      return *deps.container;
    } catch (const std::exception&) {
      // The app's own folder keeps the records.
    }
  }
  return deps.fallbackFolder;
}

}  // namespace

PersistenceController::PersistenceController(Dependencies deps)
    : log_(deps.log ? std::move(deps.log) : Logger(&SharedLogManager::logDetached)),
      mainExecutor_(deps.mainExecutor ? deps.mainExecutor : platform::MainLoop::executor()),
      alive_(std::make_shared<PersistenceController*>(this)) {
  platform::Clock& clock = deps.clock != nullptr ? *deps.clock : platform::Clock::system();
  // 1-3. The model and the store's place.
  store_ = std::make_shared<platform::ObjectStore>(orvaleModel(), storeFolder(deps) / std::string(kStoreFileName), clock);
  mirror_ = deps.mirror ? std::move(deps.mirror) : platform::CloudMirror::none();
  // 5. Load.
  try {
    store_->load();
    log("Record store loaded: " + store_->file().filename().string(), Level::info);
  } catch (const std::exception& e) {
    log("Core Data load error: " + LogSanitizer::sanitizeError(e), Level::error);
    // Construction carries on after a failed load: the context is still made, so viewContext() has
    // an object to return, and loadFailure() reports this text.
    loadFailure_ = LogSanitizer::sanitizeError(e);
  }
  // 6. The main context.
  context_ = std::make_unique<platform::ObjectContext>(store_);
  // 7. Remote changes, then the mirror's first import and its watch.
  std::weak_ptr<PersistenceController*> weak = alive_;
  // Installed before the mirror starts, so changes taken in by its first import are announced too.
  // The handler captures only the weak pointer, so it does not hold alive_ open past the
  // destructor's reset.
  store_->setRemoteChangeHandler([weak] {
    if (auto self = weak.lock()) (*self)->handleRemoteChange();
  });
  // An unloaded store is not mirrored. A mirror that fails to start costs a warning only, and the
  // local store stays usable.
  if (store_->isLoaded()) {
    try {
      mirror_->start(*store_);
    } catch (const std::exception& e) {
      log("Cloud mirror could not start: " + LogSanitizer::sanitizeError(e), Level::warning);
    }
  }
}

PersistenceController::~PersistenceController() {
  // The mirror stops first, while the store and its handlers are still in place. Resetting alive_
  // then makes lock() come back empty in work that was posted earlier but has not yet run.
  mirror_->stop();
  store_->setRemoteChangeHandler(nullptr);
  store_->setCommitObserver(nullptr);
  alive_.reset();
}

PersistenceController& PersistenceController::shared() {
  // A function-local static is initialised once, and other threads calling meanwhile wait for it
  // to finish.
  static PersistenceController* instance = [] {
    Dependencies deps;
    {
      // The lock covers only the flag and the hand-over of the dependencies; the slow opening of
      // the store happens outside it.
      platform::MutexLock lock(sharedControllerMutex);
      sharedControllerMade = true;
      if (sharedControllerDependencies) deps = std::move(*sharedControllerDependencies);
    }
    // The environment is used only when neither folder was given. Dependencies with just a log
    // keep that log but get the environment's folders and mirror; dependencies with just a
    // fallback folder are taken as they are.
    if (!deps.container && deps.fallbackFolder.empty()) {
      auto& paths = platform::ContainerPaths::shared();
      deps.container = paths.appGroupContainer(Constants::appGroupIdentifier);
      deps.fallbackFolder = paths.appSupport();
      deps.mirror = platform::CloudMirror::defaultMirror(
          std::string(kCloudContainerIdentifier), [](std::string message) { SharedLogManager::logDetached(std::move(message), std::string(kCategory), Level::warning); });
    }
    return new PersistenceController(std::move(deps));  // lives for the whole process
  }();
  return *instance;
}

void PersistenceController::configureShared(Dependencies deps) {
  platform::MutexLock lock(sharedControllerMutex);
  if (sharedControllerMade) throw std::logic_error("PersistenceController::shared() is already in use");
  sharedControllerDependencies = std::move(deps);
}

const fs::path& PersistenceController::storeFile() const { return store_->file(); }

std::string PersistenceController::mirrorDeviceId() const {
  // Only the folder mirror has a device id, so any other mirror type fails the cast and gives the
  // empty text.
  if (auto* folder = dynamic_cast<const platform::CloudFolderMirror*>(mirror_.get())) return folder->deviceId();
  return "";
}

bool PersistenceController::isStoreLoaded() const { return store_->isLoaded(); }

bool PersistenceController::save() {
  // Nothing pending counts as success and leaves lastSaveFailure_ as it was.
  if (!context_->hasChanges()) return true;
  try {
    context_->save();
    lastSaveFailure_.reset();
    return true;
  } catch (const std::exception& e) {
    log("Core Data save error: " + LogSanitizer::sanitizeError(e), Level::error);
    // With an unloaded store the user is told which file could not be opened, as the exception of
    // the save itself would not say why.
    lastSaveFailure_ = store_->isLoaded() ? LogSanitizer::sanitizeError(e)
                                          : "the history store " + store_->file().filename().string() + " could not be opened";
    return false;
  }
}

std::optional<std::string> PersistenceController::loadFailure() const {
  if (store_->isLoaded()) return std::nullopt;
  return loadFailure_.value_or("the store is not loaded");
}

void PersistenceController::handleRemoteChange() {
  std::weak_ptr<PersistenceController*> weak = alive_;
  // post() does not run the work inline, even when called on the main loop, so the signal is
  // emitted only after the caller has returned. The controller's existence is checked when the
  // work runs, not when it is queued.
  boost::asio::post(mainExecutor_, [weak] {
    if (auto self = weak.lock()) (*self)->coreDataDidSyncFromCloud.emit();
  });
}

void PersistenceController::log(std::string message, Level level) const {
  try {
    log_(std::move(message), std::string(kCategory), level);
  } catch (...) {
    // Logging never fails the store.
  }
}

}  // namespace orvale
