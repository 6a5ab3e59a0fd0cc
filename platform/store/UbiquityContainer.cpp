/*
 * Maps a container identifier to a folder below Drive in the cloud folder and records which items
 * were asked for. The folder is fixed at construction and read without a lock; without one, url
 * and identityToken yield nothing and startDownloading returns an error. Only the request list
 * changes later, under the mutex.
 */
#include "platform/store/UbiquityContainer.h"
#include "platform/Mutex.h"

#include <cstdlib>
#include <system_error>

namespace orvale::platform {

namespace fs = std::filesystem;

UbiquityContainer::UbiquityContainer(std::optional<fs::path> cloudFolder) {
  // Made absolute and normal once, because startDownloading compares paths by their spelling.
  if (cloudFolder && !cloudFolder->empty()) folder_ = fs::absolute(*cloudFolder).lexically_normal();
}

UbiquityContainer::UbiquityContainer(const UbiquityContainer& other) : folder_(other.folder_) {
  // The mutex is not copied: the new object gets its own, and the source's is held while its list
  // is read.
  platform::MutexLock lock(other.mutex_);
  requests_ = other.requests_;
}

UbiquityContainer UbiquityContainer::fromEnvironment() {
  const char* folder = std::getenv("ORVALE_CLOUD_FOLDER");
  if (folder == nullptr || *folder == '\0') return UbiquityContainer(std::nullopt);
  return UbiquityContainer(fs::path(folder));
}

UbiquityContainer& UbiquityContainer::shared() {
  static UbiquityContainer containers = fromEnvironment();
  return containers;
}

std::optional<fs::path> UbiquityContainer::url(std::string_view identifier) const {
  if (!folder_) return std::nullopt;
  // One folder name: never a path that leads elsewhere.
  if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string_view::npos ||
      identifier.find('\0') != std::string_view::npos)
    return std::nullopt;
  // The empty last part adds the trailing slash.
  return *folder_ / "Drive" / std::string(identifier) / "";
}

std::optional<std::string> UbiquityContainer::identityToken() const {
  if (!folder_) return std::nullopt;
  return "cloud-folder:" + folder_->string();
}

std::optional<ErrorValue> UbiquityContainer::startDownloading(const fs::path& item) {
  constexpr std::string_view domain = "NSCocoaErrorDomain";
  if (!folder_) return ErrorValue{std::string(domain), 4, "There is no cloud account: ORVALE_CLOUD_FOLDER is not set."};
  const fs::path drive = *folder_ / "Drive";
  const fs::path wanted = fs::absolute(item).lexically_normal();
  const auto relative = wanted.lexically_relative(drive);
  // With the folder /c, the item /c/Drive/../secret normalizes to /c/secret, which is ../secret
  // relative to /c/Drive, and is refused. A result of "." is Drive itself, also refused.
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
    return ErrorValue{std::string(domain), 4, "The item “" + item.string() + "” is not in the cloud folder."};
  platform::MutexLock lock(mutex_);
  requests_.push_back(wanted);
  if (requests_.size() > kMaxRecordedRequests) requests_.erase(requests_.begin());
  return std::nullopt;
}

std::vector<fs::path> UbiquityContainer::downloadRequests() const {
  platform::MutexLock lock(mutex_);
  return requests_;
}

}  // namespace orvale::platform
