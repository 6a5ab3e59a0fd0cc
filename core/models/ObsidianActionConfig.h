#pragma once
// What a Power Mode writes into a note of a vault after a run.

#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvale {

using platform::UUID;
using platform::json::Json;

enum class ObsidianAction { appendToDaily, appendToNote, createNote, none };
ORVALE_RAW_ENUM(ObsidianAction, {ObsidianAction::appendToDaily, "appendToDaily"},
                {ObsidianAction::appendToNote, "appendToNote"}, {ObsidianAction::createNote, "createNote"},
                {ObsidianAction::none, "none"})

std::string_view displayName(ObsidianAction action);
// Symbol name.
std::string_view icon(ObsidianAction action);
std::string_view description(ObsidianAction action);

struct ObsidianActionConfig {
  ObsidianAction action = ObsidianAction::none;
  UUID targetVaultId;
  // The note to append to (appendToNote) or the title of the new note (createNote).
  std::optional<std::string> targetNoteName;
  bool autoExecute = false;

  bool operator==(const ObsidianActionConfig&) const = default;

  Json toJSON() const;
  static ObsidianActionConfig fromJSON(const Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::ObsidianActionConfig> {
  std::size_t operator()(const orvale::ObsidianActionConfig& c) const noexcept;
};
