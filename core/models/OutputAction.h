#pragma once
// Output actions: the delivery steps of a Power Mode (clipboard, cursor, a vault note, a
// Shortcut, a webhook, a notification, speech, the share sheet, a URL, another Power Mode).
// Delivery follows ascending `order`, counted from 1, not list order.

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

enum class OutputActionType {
  clipboard,
  insertAtCursor,
  insertAndSend,
  obsidianSave,
  triggerShortcut,
  webhook,
  notification,
  textToSpeech,
  shareSheet,
  openURL,
  chainPowerMode,
};
ORVALE_RAW_ENUM(OutputActionType, {OutputActionType::clipboard, "clipboard"},
                {OutputActionType::insertAtCursor, "insertAtCursor"}, {OutputActionType::insertAndSend, "insertAndSend"},
                {OutputActionType::obsidianSave, "obsidianSave"}, {OutputActionType::triggerShortcut, "triggerShortcut"},
                {OutputActionType::webhook, "webhook"}, {OutputActionType::notification, "notification"},
                {OutputActionType::textToSpeech, "textToSpeech"}, {OutputActionType::shareSheet, "shareSheet"},
                {OutputActionType::openURL, "openURL"}, {OutputActionType::chainPowerMode, "chainPowerMode"})

std::string_view displayName(OutputActionType type);
// Symbol name.
std::string_view icon(OutputActionType type);
std::string_view description(OutputActionType type);
bool availableOnIOS(OutputActionType type);
bool availableOnMacOS(OutputActionType type);
// The kinds that type into another application.
bool requiresNonSandboxed(OutputActionType type);
// clipboard, insertAtCursor, insertAndSend and obsidianSave.
bool isPrimaryAction(OutputActionType type);

// How a result is saved into a vault note.
enum class ObsidianSaveAction { appendDaily, appendNote, createNote };
ORVALE_RAW_ENUM(ObsidianSaveAction, {ObsidianSaveAction::appendDaily, "appendDaily"},
                {ObsidianSaveAction::appendNote, "appendNote"}, {ObsidianSaveAction::createNote, "createNote"})

std::string_view displayName(ObsidianSaveAction action);
std::string_view description(ObsidianSaveAction action);

struct OutputAction {
  UUID id;
  OutputActionType type = OutputActionType::clipboard;
  bool isEnabled = true;
  bool isRequired = false;
  std::string label;
  std::int64_t order = 1;
  // Each of the following belongs to the kind named beside it and means nothing for the others.
  std::optional<std::string> shortcutName;                  // triggerShortcut
  std::optional<bool> waitForResult;                        // triggerShortcut
  std::optional<UUID> webhookId;                            // webhook
  std::optional<std::string> urlTemplate;                   // openURL; "{{output}}" stands for the result
  std::optional<UUID> chainedPowerModeId;                   // chainPowerMode
  std::optional<std::string> notificationTitle;             // notification; absent: "Power Mode Complete"
  std::optional<std::string> speakVoice;                    // textToSpeech; absent: the default voice
  std::optional<ObsidianSaveAction> obsidianSaveAction;     // obsidianSave
  std::optional<UUID> obsidianTargetVaultId;                // obsidianSave
  std::optional<std::string> obsidianTargetNoteName;        // obsidianSave; without ".md"
  std::optional<bool> obsidianAutoExecute;                  // obsidianSave

  bool operator==(const OutputAction&) const = default;

  // A missing label becomes the kind's display name; every other value is kept as given.
  static OutputAction make(UUID id, OutputActionType type, bool isEnabled, bool isRequired,
                           std::optional<std::string> label, std::int64_t order);

  // Fresh identifier, enabled, with the kind's label and settings.
  static OutputAction clipboard(std::int64_t order, bool required);
  static OutputAction insertAtCursor(std::int64_t order, bool required);
  static OutputAction shortcut(std::string name, std::int64_t order, bool waitForResult, bool required);
  // `id` is the webhook definition's identifier; the action gets its own.
  static OutputAction webhook(UUID id, std::string label, std::int64_t order, bool required);
  static OutputAction notification(std::optional<std::string> title, std::int64_t order, bool required);
  static OutputAction textToSpeech(std::int64_t order, std::optional<std::string> voice, bool required);
  // `name` goes only into the label.
  static OutputAction chainPowerMode(UUID id, const std::string& name, std::int64_t order, bool required);
  static OutputAction obsidianSave(std::int64_t order, ObsidianSaveAction action, std::optional<UUID> vaultId,
                                   std::optional<std::string> noteName, bool autoExecute, bool required);

  // One required clipboard action with order 1, built anew on every call.
  static std::vector<OutputAction> defaultActions();

  Json toJSON() const;
  static OutputAction fromJSON(const Json& j);
};

// The enabled actions in delivery order: ascending `order`, equal orders in list order.
std::vector<OutputAction> actionsInDeliveryOrder(const std::vector<OutputAction>& actions);

}  // namespace orvale

template <>
struct std::hash<orvale::OutputAction> {
  std::size_t operator()(const orvale::OutputAction& a) const noexcept;
};
