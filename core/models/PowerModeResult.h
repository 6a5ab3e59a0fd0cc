#pragma once
// One version of a Power Mode run's output, with what went into it.

#include "core/models/AIProvider.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

using platform::Date;
using platform::UUID;
using platform::json::Json;

struct PowerModeResult {
  UUID id;
  UUID powerModeId;
  std::string powerModeName;
  std::string userInput;
  std::string markdownOutput;
  Date timestamp;
  double processingDuration = 0;  // seconds
  std::int64_t versionNumber = 1;  // 1-based, within its session
  // Changeable after creation:
  bool usedRAG = false;
  std::vector<UUID> ragDocumentIds;
  bool globalMemoryEnabled = false;
  bool contextMemoryEnabled = false;
  bool powerModeMemoryEnabled = false;
  bool usedForGlobalMemory = false;
  bool usedForContextMemory = false;
  bool usedForPowerModeMemory = false;
  // The language model that wrote this version and the tokens its reply counted (streamed or
  // whole); none where the service did not say, and the cost is then an estimate.
  std::optional<AIProvider> provider{};
  std::optional<std::string> model{};
  std::optional<std::int64_t> inputTokens{}, outputTokens{};

  bool operator==(const PowerModeResult&) const = default;

  // Built once, on first use.
  static const PowerModeResult& sample();

  Json toJSON() const;
  static PowerModeResult fromJSON(const Json& j);
};

}  // namespace orvale
