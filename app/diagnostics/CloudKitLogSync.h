#pragma once
// The log records other devices mirrored into the record store, newest first, at most 1000,
// reloaded each time the store announces a sync. Nothing here writes such records and no
// screen shows them yet.

#include "app/diagnostics/CloudLogEntry.h"
#include "core/models/LogEntry.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/Signal.h"

#include <optional>
#include <string>
#include <vector>

namespace orvale {

class PersistenceController;

class CloudKitLogSync : public platform::ObservableObject {
public:
  static constexpr std::size_t kFetchLimit = 1000;

  struct Dependencies {
    PersistenceController* persistence = nullptr;  // required
    std::string deviceId;                          // this device's, as the cloud mirror names it
    std::string deviceName;                        // this machine's host name
    platform::Clock* clock = nullptr;              // the system clock when none
  };

  // Loads on every coreDataDidSyncFromCloud of the store while it lives.
  explicit CloudKitLogSync(Dependencies deps);
  ~CloudKitLogSync() override;
  CloudKitLogSync(const CloudKitLogSync&) = delete;
  CloudKitLogSync& operator=(const CloudKitLogSync&) = delete;

  platform::Published<std::vector<CloudLogEntry>> cloudLogs{this, {}};
  platform::Published<bool> isUploading{this, false};
  platform::Published<std::optional<platform::Date>> lastSyncTime{this, std::nullopt};
  platform::Published<bool> isCloudLoggingEnabled{this, false};

  const std::string& deviceId() const { return deps_.deviceId; }
  const std::string& deviceName() const { return deps_.deviceName; }
  std::vector<LogEntry> pendingLogs;

  // The newest 1000 complete records; a failed fetch keeps the list and the sync time.
  void loadCloudLogs();
  void handleCloudSync() { loadCloudLogs(); }

  // This machine's host name ("" when it cannot be read).
  static std::string hostName();

private:
  Dependencies deps_;
  platform::Connection connection_;
};

}  // namespace orvale
