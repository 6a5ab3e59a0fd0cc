// The load of the memory settings from the suite and the rule that says which history
// records a memory tier has still to read.

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

#include <algorithm>

namespace orvale {

using namespace settings_detail;
using platform::Date;
using platform::PropertyListValue;
using platform::UUID;
namespace K = Constants::Keys;

bool isPendingForMemory(const TranscriptionRecord& r, MemoryTier tier, const std::optional<UUID>& contextId,
                        const std::optional<UUID>& powerModeId) {
  switch (tier) {
    case MemoryTier::global:
      return r.globalMemoryEnabled && !r.usedForGlobalMemory;
    case MemoryTier::context:
      return contextId && r.contextId == contextId && r.contextMemoryEnabled && !r.usedForContextMemory;
    case MemoryTier::powerMode:
      return powerModeId && r.powerModeId == powerModeId && r.powerModeMemoryEnabled && !r.usedForPowerModeMemory;
  }
  return false;
}

void SharedSettings::loadHistoryMemory() {
  if (!defaults_) return;
  auto read = storedValue(keyString(K::historyMemory));
  if (!read) return;
  // A stored null is no record, not an unreadable one.
  if (read->isData() && platform::stringFromBytes(*read->asData()) == "null") return;
  if (auto loaded = loadRecord<HistoryMemory>(keyString(K::historyMemory)))
    assignLoaded(memory_->historyMemory, std::optional<HistoryMemory>(std::move(loaded->first)), std::move(loaded->second));
}

namespace {

// A JSON object from UUID text to date; members whose name is not a UUID are dropped.
std::optional<std::map<UUID, Date>> decodeTimestampTable(const PropertyListValue& v) {
  if (!v.isData()) return std::nullopt;
  try {
    auto byText = json::decodeJSONText<std::map<std::string, Date>>(platform::stringFromBytes(*v.asData()));
    std::map<UUID, Date> table;
    for (const auto& [name, date] : byText)
      if (auto id = UUID::parse(name)) table[*id] = date;
    return table;
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

void SharedSettings::loadLastContextMemoryUpdates() {
  auto read = storedValue(keyString(K::lastContextMemoryUpdates));
  if (!read) return;
  if (auto table = decodeTimestampTable(*read))
    assignLoaded(memory_->lastContextMemoryUpdates, std::move(*table), keyString(K::lastContextMemoryUpdates), read);
  else
    setAside(keyString(K::lastContextMemoryUpdates), originalBytes(*read), 1);
}

void SharedSettings::loadLastPowerModeMemoryUpdates() {
  auto read = storedValue(keyString(K::lastPowerModeMemoryUpdates));
  if (!read) return;
  if (auto table = decodeTimestampTable(*read))
    assignLoaded(memory_->lastPowerModeMemoryUpdates, std::move(*table), keyString(K::lastPowerModeMemoryUpdates), read);
  else
    setAside(keyString(K::lastPowerModeMemoryUpdates), originalBytes(*read), 1);
}

}  // namespace orvale
