#pragma once
// The older description of how a Power Mode delivers its result: one primary delivery,
// optional webhooks and an optional note-vault action. Every Power Mode still carries one;
// a mode without output actions derives its actions from it.

#include "core/models/ObsidianActionConfig.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string_view>
#include <vector>

namespace orvale {

enum class PowerModeOutputAction { clipboard, clipboardAndTextField, textFieldOnly };
ORVALE_RAW_ENUM(PowerModeOutputAction, {PowerModeOutputAction::clipboard, "clipboard"},
                {PowerModeOutputAction::clipboardAndTextField, "clipboardAndTextField"},
                {PowerModeOutputAction::textFieldOnly, "textFieldOnly"})

std::string_view displayName(PowerModeOutputAction action);
std::string_view description(PowerModeOutputAction action);
// Symbol name.
std::string_view icon(PowerModeOutputAction action);

struct PowerModeOutputConfig {
  PowerModeOutputAction primaryAction = PowerModeOutputAction::clipboardAndTextField;
  bool autoSendAfterInsert = false;
  bool webhookEnabled = false;
  std::vector<UUID> webhookIds;
  std::optional<ObsidianActionConfig> obsidianAction;

  bool operator==(const PowerModeOutputConfig&) const = default;

  // For new records: copy and insert, no auto-send, no webhooks, no note-vault action.
  static PowerModeOutputConfig defaultConfig() { return {}; }

  Json toJSON() const;
  static PowerModeOutputConfig fromJSON(const Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::PowerModeOutputConfig> {
  std::size_t operator()(const orvale::PowerModeOutputConfig& c) const noexcept;
};
