/*
 * Keeps an in-memory list of log records in step with the record store. The store's sync signal
 * calls handleCloudSync, which runs loadCloudLogs: it fetches the rows sorted by timestamp,
 * converts the first thousand, and then publishes the list and the load time. Both are replaced
 * only after the fetch succeeds.
 */
#include "app/diagnostics/CloudKitLogSync.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "core/LogSanitizer.h"
#include "platform/store/ObjectContext.h"

#include <unistd.h>

#include <cstdio>

namespace orvale {

CloudKitLogSync::CloudKitLogSync(Dependencies deps) : deps_(std::move(deps)) {
  if (deps_.persistence) connection_ = deps_.persistence->coreDataDidSyncFromCloud.connect([this] { handleCloudSync(); });
}

// The connected lambda holds a bare this, so it must be cut off before the object goes.
CloudKitLogSync::~CloudKitLogSync() { connection_.disconnect(); }

void CloudKitLogSync::loadCloudLogs() {
  if (!deps_.persistence) return;
  auto request = CloudLogEntryEntity::fetchRequest();
  request.sortDescriptors = {{std::string(CloudLogEntryEntity::timestamp.name), false}};
  std::vector<std::shared_ptr<platform::ManagedObject>> rows;
  try {
    rows = deps_.persistence->viewContext().fetch(request);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "CloudKitLogSync: Failed to load cloud logs: %s\n", LogSanitizer::sanitizeError(error).c_str());
    return;
  }
  std::vector<CloudLogEntry> loaded;
  // The limit counts fetched rows, as a fetch limit would, incomplete ones included.
  const std::size_t n = std::min(rows.size(), kFetchLimit);
  loaded.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (auto entry = CloudLogEntry::fromEntity(*rows[i])) loaded.push_back(std::move(*entry));
  cloudLogs = std::move(loaded);
  lastSyncTime = (deps_.clock ? *deps_.clock : platform::Clock::system()).now();
}

std::string CloudKitLogSync::hostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends the string if a
  // long name is cut off without a terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace orvale
