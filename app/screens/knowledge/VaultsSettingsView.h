#pragma once
// The settings screen of note vaults: whether the cloud folder is usable, the vaults the desktop
// companion has published (each with its download), which are already on this device, the
// size of the local vault store, and clearing every local vault.

#include "app/knowledge/ObsidianSyncService.h"
#include "app/knowledge/ObsidianVectorStore.h"
#include "core/knowledge/ObsidianVaultManifest.h"
#include "platform/text/Dates.h"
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

  // Vaults come only from the cloud folder (ORVALE_CLOUD_FOLDER), as indexes the desktop
  // companion publishes there from another computer; that program is not part of this system
  // and nothing here indexes a vault. The empty list says what a user can do here, in words (the
  // variables are the README's): start with a synced folder, index elsewhere, download, search.
  static constexpr std::string_view kCloudFolderStep =
      "Start Orvale with a folder your computers keep in sync as its cloud folder (the README says how)";
  static constexpr std::string_view kIndexStep =
      "On another computer, index your vault into that folder with the Orvale desktop companion: Orvale cannot "
      "index a vault on this computer";
  static constexpr std::string_view kAppearStep =
      "The vault appears here once the folder has synced: download it, and Power Modes can search it";
  static constexpr std::string_view kNoCloudFolderText =
      "No cloud folder is set, so no vault can be found: start Orvale with one (the README says how)";
  // Where the companion publishes a vault: Orvale's Obsidian folder in the cloud folder when
  // there is one (never this computer's path to it), else a folder of its own in the synced one.
  static std::string publishStepText(const std::optional<std::filesystem::path>& vaultsFolder);
  // Where Power Modes write notes into a downloaded vault: <notes folder>/<vault name> when
  // ORVALE_NOTES_FOLDER names one, else that a vault takes no notes without it.
  static std::string notesFolderText(const std::optional<std::filesystem::path>& notesFolder);
  static constexpr std::string_view kNoNotesFolderText =
      "Power Modes write no notes into a downloaded vault unless Orvale was started with a notes folder (the README "
      "says how); without one a vault is searched only";
  // "1 vault in the cloud folder", "3 vaults in the cloud folder".
  static std::string footerText(std::size_t count);
  // The size of the store's file alone (not its journal), 0 when it cannot be read.
  static std::int64_t localStorageSize(const std::string& dbPath);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
