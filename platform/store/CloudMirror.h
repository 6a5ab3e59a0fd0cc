#pragma once
// The cloud mirror of an object store: it carries every committed change to the user's other
// devices and takes in theirs. Without an account it does nothing and writes nothing.

#include "platform/store/ObjectStore.h"

#include <functional>
#include <memory>
#include <string>

namespace orvale::platform {

enum class CloudAccountStatus { available, noAccount };

class CloudMirror {
public:
  using Warning = std::function<void(std::string message)>;

  virtual ~CloudMirror() = default;
  virtual CloudAccountStatus accountStatus() const = 0;
  // Begins mirroring a loaded store: takes in what other devices wrote so far, exports each
  // commit from then on and takes in later changes as they arrive (the store's remote-change
  // handler runs after each import that changed it). Nothing without an account.
  virtual void start(ObjectStore& store) = 0;
  // Stops watching; no handler runs after it returns.
  virtual void stop() = 0;
  // Writes one change set of committed rows for the other devices.
  virtual void exportChanges(const std::vector<RowChange>& changes) = 0;
  // Takes in the other devices' change sets not yet applied; true when any changed the store.
  virtual bool importChanges() = 0;

  // The mirror of this process's account for the cloud container: the folder mirror in
  // ORVALE_CLOUD_FOLDER, or one without an account when the variable is unset or empty.
  // `warn` hears of skipped input and failed writes.
  static std::unique_ptr<CloudMirror> defaultMirror(const std::string& containerIdentifier, Warning warn);
  // A mirror without an account.
  static std::unique_ptr<CloudMirror> none();
};

}  // namespace orvale::platform
