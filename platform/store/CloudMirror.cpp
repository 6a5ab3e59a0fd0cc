/*
 * Picks the mirror a process gets: a CloudFolderMirror when a cloud folder is set in the
 * environment, otherwise a NoAccountMirror whose operations do nothing, so callers need no
 * separate path for a missing account.
 */
#include "platform/store/CloudMirror.h"

#include "platform/store/CloudFolderMirror.h"

#include <cstdlib>

namespace orvale::platform {

namespace {

class NoAccountMirror final : public CloudMirror {
public:
  CloudAccountStatus accountStatus() const override { return CloudAccountStatus::noAccount; }
  void start(ObjectStore&) override {}
  void stop() override {}
  void exportChanges(const std::vector<RowChange>&) override {}
  // False tells the caller that the store did not change.
  bool importChanges() override { return false; }
};

}  // namespace

std::unique_ptr<CloudMirror> CloudMirror::none() { return std::make_unique<NoAccountMirror>(); }

std::unique_ptr<CloudMirror> CloudMirror::defaultMirror(const std::string& containerIdentifier, Warning warn) {
  const char* folder = std::getenv("ORVALE_CLOUD_FOLDER");
  if (folder == nullptr || *folder == '\0') return none();
  return std::make_unique<CloudFolderMirror>(std::filesystem::path(folder), containerIdentifier, std::move(warn));
}

}  // namespace orvale::platform
