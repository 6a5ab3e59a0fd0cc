#pragma once
// Lists the vaults the desktop companion has published to the cloud drive
// (`Documents/Obsidian/<vault id>/` of the ubiquity container) and copies one into the local
// vault store: its manifest's vault and note rows first, then every chunk joined to its vector,
// note by note. File work runs on the shared pool; the caller's executor only waits.

#include "app/knowledge/ObsidianPublicationFormat.h"
#include "app/knowledge/SyncProgress.h"
#include "core/knowledge/ObsidianVault.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "core/models/LogEntry.h"
#include "core/networking/AsyncStream.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

namespace platform {
class UbiquityContainer;
}
class ObsidianVectorStore;

class ObsidianSyncService : public std::enable_shared_from_this<ObsidianSyncService> {
public:
  using Logger = std::function<void(std::string message, std::string category, LogEntry::LogLevel level)>;

  struct Dependencies {
    platform::UbiquityContainer* container = nullptr;  // the process's when none
    Logger log;                                        // the shared log when none
  };

  static std::shared_ptr<ObsidianSyncService> make();
  static std::shared_ptr<ObsidianSyncService> make(Dependencies deps);

  // The vaults folder in the container, or none without an account.
  std::optional<std::filesystem::path> iCloudURL() const;
  bool isICloudAvailable() const;

  // The published vaults, newest index first (equal dates in the folder's name order).
  boost::asio::awaitable<std::vector<ObsidianVaultManifest>> listRemoteVaults();

  // Starts the download of `vault` into the open `store` and returns its progress at once:
  // starting, reading the manifest, each file, storing, then complete or error, after which
  // the stream ends. The download runs to its end even when nobody reads the stream.
  AsyncStream<SyncProgress> downloadVault(const boost::asio::any_io_executor& executor, ObsidianVault vault,
                                          std::shared_ptr<ObsidianVectorStore> store);

  // Joins vectors to entries and writes each note's chunks, ordered by start offset; the
  // numbers of chunks and notes written.
  struct StoredCounts {
    std::size_t chunks = 0;
    std::size_t notes = 0;
    std::vector<platform::UUID> chunkIds;
  };
  StoredCounts storeChunks(const std::vector<ChunkIndexEntry>& entries, const std::vector<EmbeddingRecord>& records,
                           const ObsidianVaultManifest& manifest, ObsidianVectorStore& store) const;

private:
  explicit ObsidianSyncService(Dependencies deps);
  void log(std::string message, LogEntry::LogLevel level) const;
  std::vector<ObsidianVaultManifest> listNow() const;
  boost::asio::awaitable<void> performDownload(ObsidianVault vault, std::shared_ptr<ObsidianVectorStore> store,
                                               AsyncStream<SyncProgress>::Continuation& out);

  platform::UbiquityContainer& container_;
  Logger log_;
};

}  // namespace orvale
