/*
 * Pairs each kind of failure with its finished message when the error is made, so nothing is
 * formatted when it is read. Callers pass only the detail: downloadFailed("Missing batch file: a")
 * reads "Download failed: Missing batch file: a". The sync tests compare several of these texts
 * exactly, so a change of wording must be made there too.
 */
#include "app/knowledge/ObsidianSyncError.h"

namespace orvale {

ObsidianSyncError ObsidianSyncError::vaultNotFound(const platform::UUID& id) {
  return {Kind::vaultNotFound, "Vault not found: " + id.uuidString()};
}
ObsidianSyncError ObsidianSyncError::uploadFailed(const std::string& text) {
  return {Kind::uploadFailed, "Upload failed: " + text};
}
ObsidianSyncError ObsidianSyncError::downloadFailed(const std::string& text) {
  return {Kind::downloadFailed, "Download failed: " + text};
}
ObsidianSyncError ObsidianSyncError::serializationError(const std::string& text) {
  return {Kind::serializationError, "Failed to serialize data: " + text};
}
ObsidianSyncError ObsidianSyncError::deserializationError(const std::string& text) {
  return {Kind::deserializationError, "Failed to deserialize data: " + text};
}
ObsidianSyncError ObsidianSyncError::iCloudPathNotAccessible(const std::string& text) {
  return {Kind::iCloudPathNotAccessible, "Cloud folder not accessible: " + text};
}
ObsidianSyncError ObsidianSyncError::iCloudNotAvailable() {
  return {Kind::iCloudNotAvailable, "The cloud folder is not available. Set ORVALE_CLOUD_FOLDER to your synced cloud folder."};
}

}  // namespace orvale
