#pragma once
// Input actions: the context-gathering steps of a Power Mode (memory, documents, vault
// passages, clipboard, a web page, a Shortcut, a webhook, the screen) and the share-import
// kinds that mark a mode as a target for content shared from another app.

#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

using platform::UUID;
using platform::json::Json;

enum class InputActionType {
  memory,
  ragDocuments,
  obsidianVaults,
  clipboard,
  selectedText,
  urlFetch,
  filePicker,
  shortcutResult,
  webhook,
  screenContext,
  shareAudioImport,
  shareTextImport,
  shareImageImport,
  shareURLImport,
  sharePDFImport,
};
ORVALE_RAW_ENUM(InputActionType, {InputActionType::memory, "memory"}, {InputActionType::ragDocuments, "ragDocuments"},
                {InputActionType::obsidianVaults, "obsidianVaults"}, {InputActionType::clipboard, "clipboard"},
                {InputActionType::selectedText, "selectedText"}, {InputActionType::urlFetch, "urlFetch"},
                {InputActionType::filePicker, "filePicker"}, {InputActionType::shortcutResult, "shortcutResult"},
                {InputActionType::webhook, "webhook"}, {InputActionType::screenContext, "screenContext"},
                {InputActionType::shareAudioImport, "shareAudioImport"},
                {InputActionType::shareTextImport, "shareTextImport"},
                {InputActionType::shareImageImport, "shareImageImport"},
                {InputActionType::shareURLImport, "shareURLImport"},
                {InputActionType::sharePDFImport, "sharePDFImport"})

std::string_view displayName(InputActionType type);
// Symbol name.
std::string_view icon(InputActionType type);
std::string_view description(InputActionType type);
bool availableOnIOS(InputActionType type);
bool availableOnMacOS(InputActionType type);
// memory, ragDocuments and obsidianVaults.
bool isBuiltInSource(InputActionType type);
// The five share-import kinds.
bool isShareImport(InputActionType type);

struct InputAction {
  UUID id;
  InputActionType type = InputActionType::memory;
  bool isEnabled = true;
  bool isRequired = false;
  std::string label;
  // Each of the following belongs to the kind named beside it and means nothing for the others.
  std::optional<std::string> urlToFetch;             // urlFetch
  std::optional<std::string> shortcutName;           // shortcutResult
  std::optional<bool> waitForResult;                 // shortcutResult
  std::optional<std::vector<std::string>> fileTypes;  // filePicker: uniform type identifiers
  std::optional<UUID> webhookId;                     // webhook: a context-source webhook
  std::optional<bool> includeGlobalMemory;           // memory
  std::optional<bool> includeContextMemory;          // memory
  std::optional<bool> includePowerModeMemory;        // memory
  std::optional<std::vector<UUID>> ragDocumentIds;   // ragDocuments
  std::optional<std::string> ragSearchQuery;         // ragDocuments
  std::optional<std::vector<UUID>> obsidianVaultIds;  // obsidianVaults
  std::optional<std::string> obsidianSearchQuery;    // obsidianVaults
  std::optional<double> obsidianMinSimilarity;       // obsidianVaults
  std::optional<std::int64_t> obsidianMaxResults;    // obsidianVaults

  bool operator==(const InputAction&) const = default;

  // A missing label becomes the kind's display name; every other value is kept as given.
  static InputAction make(UUID id, InputActionType type, bool isEnabled, bool isRequired,
                          std::optional<std::string> label = std::nullopt);

  // Fresh identifier, enabled, with the kind's label and settings.
  static InputAction clipboard(bool required);
  static InputAction urlFetch(std::string url, bool required);
  static InputAction shortcut(std::string name, bool waitForResult, bool required);
  // `id` is the webhook definition's identifier; the action gets its own.
  static InputAction webhook(UUID id, std::string label, bool required);
  static InputAction memory(bool includeGlobal, bool includeContext, bool includePowerMode, bool required);
  static InputAction ragDocuments(std::optional<std::vector<UUID>> documentIds, std::optional<std::string> searchQuery,
                                  bool required);
  static InputAction obsidianVaults(std::optional<std::vector<UUID>> vaultIds, std::optional<std::string> searchQuery,
                                    double minSimilarity, std::int64_t maxResults, bool required);

  // The starting list of a new Power Mode: empty.
  static std::vector<InputAction> defaultActions() { return {}; }

  Json toJSON() const;
  static InputAction fromJSON(const Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::InputAction> {
  std::size_t operator()(const orvale::InputAction& a) const noexcept;
};
