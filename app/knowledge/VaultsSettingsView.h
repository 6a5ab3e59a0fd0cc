#pragma once
// The settings screen of note vaults: whether the cloud folder is usable, the vaults the desktop
// companion has published (each with its download), which are already on this device, the
// size of the local vault store, and clearing every local vault.

#include "app/knowledge/ObsidianSyncService.h"
#include "app/knowledge/ObsidianVectorStore.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "platform/Dates.h"
#include "platform/ui/Runtime.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

// What the screen shows of one downloaded vault's record.
struct LocalVaultSummary {
  std::optional<platform::UUID> id;
  std::string name;
  std::int32_t chunkCount = 0;
  std::optional<platform::Date> lastSynced;
};

struct VaultRow {
  ObsidianVaultManifest manifest;
  bool isDownloaded = false;
  std::optional<LocalVaultSummary> localVault;
  std::function<void()> onDownload;
  std::function<void()> onViewDetails;

  // 6,344 bytes a chunk.
  static std::int64_t estimatedLocalBytes(std::int32_t chunkCount) { return static_cast<std::int64_t>(chunkCount) * 6'344; }

  ui::Node body(ui::Context& ctx) const;
};

struct VaultsSettingsView {
  // For tests; the process's service and the app-group store when none.
  std::shared_ptr<ObsidianSyncService> syncService;
  std::shared_ptr<ObsidianVectorStore> vectorStore;

  // Vaults come only from the cloud folder that ORVALE_CLOUD_FOLDER names, as indexes the
  // desktop companion publishes there from another computer; that program is not part of this
  // system and nothing here indexes a vault. The empty list says so and how one gets there.
  static constexpr std::string_view kCloudFolderStep = "Set ORVALE_CLOUD_FOLDER to a folder your computers keep in sync";
  static constexpr std::string_view kIndexStep =
      "Index your Obsidian vault with the Orvale desktop companion on another computer: it is not part of this "
      "system, and nothing on Linux indexes a vault";
  static constexpr std::string_view kAppearStep = "Vaults appear here once the folder has synced";
  static constexpr std::string_view kNoCloudFolderText = "Set ORVALE_CLOUD_FOLDER to find vaults";
  // "It publishes the vault into <folder>", the vaults folder itself when known, else its place
  // inside the cloud folder.
  static std::string publishStepText(const std::optional<std::filesystem::path>& vaultsFolder);
  // Where Power Modes write notes into a downloaded vault: <notes folder>/<vault name> when
  // ORVALE_NOTES_FOLDER names one, else that a vault takes no notes without it.
  static std::string notesFolderText(const std::optional<std::filesystem::path>& notesFolder);
  static constexpr std::string_view kNoNotesFolderText =
      "Set ORVALE_NOTES_FOLDER before downloading a vault to let Power Modes write notes into it; without it a "
      "downloaded vault is searched only";
  // "1 vault in the cloud folder", "3 vaults in the cloud folder".
  static std::string footerText(std::size_t count);
  // The size of the store's file alone (not its journal), 0 when it cannot be read.
  static std::int64_t localStorageSize(const std::string& dbPath);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
