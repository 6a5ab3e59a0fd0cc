#pragma once
// The sheet that brings one published vault onto this device: it opens the vault store, runs
// the download and shows each step. A completed download is recorded as the vault's entity in
// the record store (one per vault id, status "synced") and as a vault Power Modes can use in
// the settings store's list; a failed save shows as a failure. Only Cancel stops reading the
// download; a swipe leaves it to finish and be recorded.

#include "app/knowledge/ObsidianSyncService.h"
#include "app/knowledge/ObsidianVectorStore.h"
#include "app/knowledge/SyncProgress.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "platform/ui/Runtime.h"

#include <memory>
#include <string>

namespace orvale {

struct ObsidianDownloadSheet {
  ObsidianVaultManifest manifest;
  std::shared_ptr<ObsidianSyncService> syncService;
  std::shared_ptr<ObsidianVectorStore> vectorStore;

  // The first note's title, or "Untitled Vault".
  static std::string vaultName(const ObsidianVaultManifest& manifest);
  // The record handed to the download.
  static ObsidianVault vaultRecord(const ObsidianVaultManifest& manifest);
  // "Downloading f (i/n)", "Preparing...", the processing message, or nothing.
  static std::string progressDetail(const SyncProgress& progress);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
