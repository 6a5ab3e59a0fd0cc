#pragma once
// The cloud mirror over a folder that a sync client carries between machines
// (ORVALE_CLOUD_FOLDER). Each device writes its commits as numbered change sets into a folder
// of its own, `CloudKit/<container>/<device id>/<sequence>.json` (a temporary file, then a
// rename), and takes in the other devices' sets at start and whenever inotify reports a new
// one: all sets not yet applied, by record name, in one transaction together with the count
// of sets applied per device, after which the store's remote-change handler runs on the
// watcher thread.
//
// The folder is outside input: only device folders named by a UUID, file names of digits
// and the model's entity and attribute names with values of their kinds are taken; anything
// else is skipped with a warning (once per name) and never reaches the store.

#include "platform/store/CloudMirror.h"
#include "platform/ipc/FolderWatcher.h"
#include "platform/Mutex.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace orvale::platform {

class CloudFolderMirror final : public CloudMirror {
public:
  static constexpr std::string_view kFolderName = "CloudKit";
  // A change set larger than this is not read.
  static constexpr std::uintmax_t kMaximumChangeSetBytes = 64u * 1024 * 1024;

  CloudFolderMirror(std::filesystem::path cloudFolder, std::string containerIdentifier, Warning warn);
  ~CloudFolderMirror() override;

  // The folder of the container's change sets.
  const std::filesystem::path& folder() const { return folder_; }
  // This device's id, once started (kept in the store file, so it lasts across starts).
  std::string deviceId() const;

  CloudAccountStatus accountStatus() const override { return CloudAccountStatus::available; }
  // Throws std::system_error when the folder cannot be made or watched.
  void start(ObjectStore& store) override;
  void stop() override;
  void exportChanges(const std::vector<RowChange>& changes) override;
  bool importChanges() override;

private:
  void warnOnce(const std::string& name, const std::string& reason) ORVALE_REQUIRES(mutex_);

  std::filesystem::path folder_;
  Warning warn_;
  ObjectStore* store_ = nullptr;
  std::unique_ptr<FolderWatcher> watcher_;

  mutable platform::Mutex mutex_;  // guards what follows; held for a whole import or export
  std::string deviceId_ ORVALE_GUARDED_BY(mutex_);
  std::uint64_t nextSequence_ ORVALE_GUARDED_BY(mutex_) = 1;
  std::set<std::string> warned_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::platform
