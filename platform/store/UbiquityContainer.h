#pragma once
// The app's cloud-drive container: a folder of the user's cloud folder (ORVALE_CLOUD_FOLDER),
// `Drive/<identifier>/`, which any folder sync carries between devices. Without the variable
// there is no account: no container and no identity token. Asking for an item to be brought
// down is recorded (a folder sync has nothing to fetch on request).

#include "platform/ErrorValue.h"
#include "platform/Mutex.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

class UbiquityContainer {
public:
  static constexpr std::string_view defaultIdentifier = "iCloud.marrowfield.Orvale";
  // The requests kept for `downloadRequests`; older ones are dropped.
  static constexpr std::size_t kMaxRecordedRequests = 64;

  // The containers in `cloudFolder`; none without one.
  explicit UbiquityContainer(std::optional<std::filesystem::path> cloudFolder);
  // The containers of ORVALE_CLOUD_FOLDER as the environment names it now (unset or empty:
  // none).
  static UbiquityContainer fromEnvironment();
  // The process's containers, made from the environment on first use.
  static UbiquityContainer& shared();

  UbiquityContainer(const UbiquityContainer& other);
  UbiquityContainer& operator=(const UbiquityContainer&) = delete;

  // `<cloud folder>/Drive/<identifier>/`, or none without an account or for an identifier that
  // is not one folder name. The folder is not created.
  std::optional<std::filesystem::path> url(std::string_view identifier = defaultIdentifier) const;
  // An opaque token of the signed-in account (the same for the same cloud folder), or none.
  std::optional<std::string> identityToken() const;
  // Asks for `item` (inside a container) to be brought down: recorded; an error without an
  // account or for an item outside the containers.
  std::optional<ErrorValue> startDownloading(const std::filesystem::path& item);
  // The items asked for, oldest first.
  std::vector<std::filesystem::path> downloadRequests() const;

private:
  std::optional<std::filesystem::path> folder_;
  mutable platform::Mutex mutex_;
  std::vector<std::filesystem::path> requests_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::platform
