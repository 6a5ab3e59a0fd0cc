#pragma once
// The owner of the record store: the file `Orvale.sqlite` in the app-group container (the
// app's support folder when the container cannot be made), the model `Orvale`, the main
// context every read and write of the app goes through, and the cloud mirror. Saving never
// throws; a remote change (another device's records taken in) is announced on the main loop
// by `coreDataDidSyncFromCloud`, once per change, after the store's handler has returned.
//
// A file that cannot be opened or is damaged is logged once and left exactly as it is; the
// app goes on without a loaded store (saves then fail and are logged).

#include "core/models/LogEntry.h"
#include "platform/Clock.h"
#include "platform/store/CloudMirror.h"
#include "platform/store/ObjectContext.h"
#include "platform/Signal.h"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

class PersistenceController {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  struct Dependencies {
    // The app-group container; none, or one that cannot be made: `fallbackFolder`.
    std::optional<std::filesystem::path> container;
    std::filesystem::path fallbackFolder;
    platform::Clock* clock = nullptr;                // the system clock when none
    std::unique_ptr<platform::CloudMirror> mirror;   // none: no account
    boost::asio::any_io_executor mainExecutor;       // the main loop when empty
    Logger log;                                      // SharedLogManager::logDetached when none
  };

  static constexpr std::string_view kStoreFileName = "Orvale.sqlite";
  static constexpr std::string_view kCloudContainerIdentifier = "iCloud.marrowfield.Orvale";
  static constexpr std::string_view kCategory = "CoreData";

  // Opens the store, sets up the main context and starts the mirror.
  explicit PersistenceController(Dependencies deps);
  ~PersistenceController();
  PersistenceController(const PersistenceController&) = delete;
  PersistenceController& operator=(const PersistenceController&) = delete;

  // The process-wide controller, made on first use from the dependencies given to
  // configureShared(), else from the environment: the app-group container of
  // ContainerPaths::shared(), the system clock, the folder mirror of ORVALE_CLOUD_FOLDER.
  static PersistenceController& shared();
  // Before the first use of shared(); throws std::logic_error after it.
  static void configureShared(Dependencies deps);

  platform::ObjectContext& viewContext() { return *context_; }
  const std::filesystem::path& storeFile() const;
  bool isStoreLoaded() const;
  // This device's id as the cloud mirror names it to the other devices; "" without a cloud
  // folder (no account) or before the mirror has started.
  std::string mirrorDeviceId() const;

  // Saves the main context when it has changes; a failure is logged ("Core Data save error: ")
  // and the changes stay for the next save. False when the save failed.
  bool save();

  // Why the store could not be loaded (its records are then kept for this run only), or
  // nothing when it is loaded.
  std::optional<std::string> loadFailure() const;
  // Why the last save failed, in words for the user; nothing when it succeeded.
  const std::optional<std::string>& lastSaveFailure() const { return lastSaveFailure_; }

  // The store's remote-change receiver (any thread): schedules one coreDataDidSyncFromCloud
  // on the main loop and returns at once.
  void handleRemoteChange();

  // Posted on the main loop after other devices' records were taken in. Main loop only.
  platform::Signal<> coreDataDidSyncFromCloud;

private:
  void log(std::string message, LogEntry::LogLevel level) const;

  Logger log_;
  boost::asio::any_io_executor mainExecutor_;
  std::shared_ptr<platform::ObjectStore> store_;
  std::unique_ptr<platform::ObjectContext> context_;
  std::unique_ptr<platform::CloudMirror> mirror_;
  std::shared_ptr<PersistenceController*> alive_;  // lets posted work find out the controller is gone
  std::optional<std::string> loadFailure_;
  std::optional<std::string> lastSaveFailure_;
};

}  // namespace orvale
