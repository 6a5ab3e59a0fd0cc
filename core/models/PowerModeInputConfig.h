#pragma once
// The older description of what context a Power Mode gathers: fixed include flags. Every
// Power Mode still carries one; a mode without input actions derives its actions from it.

#include "platform/json/JSONFwd.h"

#include <functional>

namespace orvale {

using platform::json::Json;

struct PowerModeInputConfig {
  bool includeGlobalMemory = true;
  bool includePowerModeMemory = true;
  bool includeRAGDocuments = true;
  bool includeObsidianVaults = true;
  bool includeSelectedText = true;
  bool includeActiveAppText = false;
  bool includeClipboard = false;

  bool operator==(const PowerModeInputConfig&) const = default;

  // For new records: memories, documents, vaults and selected text on; active-app text and clipboard off.
  static PowerModeInputConfig defaultConfig() { return {}; }

  Json toJSON() const;
  static PowerModeInputConfig fromJSON(const Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::PowerModeInputConfig> {
  std::size_t operator()(const orvale::PowerModeInputConfig& c) const noexcept;
};
