// What the AI memory work reads and writes in the store: memory texts, the history memory,
// the last-update tables, the selection rule and the marking of used records.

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

namespace {

// The memory text of the first element with the id, then its two dates; each field is
// written back on its own, as observers expect three changes.
template <class T>
void updateMemoryOf(platform::Published<std::vector<T>>& list, const UUID& id, std::optional<std::string> T::*field,
                    std::optional<std::string> memory, Date now) {
  auto it = std::find_if(list->begin(), list->end(), [&](const T& e) { return e.id == id; });
  if (it == list->end()) return;
  const auto index = static_cast<std::size_t>(it - list->begin());
  list.modify([&](auto& l) { l[index].*field = std::move(memory); });
  list.modify([&](auto& l) { l[index].lastMemoryUpdate = now; });
  list.modify([&](auto& l) { l[index].updatedAt = now; });
}

}  // namespace

void SharedSettings::updatePowerModeMemory(const UUID& id, std::optional<std::string> memory) {
  updateMemoryOf(powerModes, id, &PowerMode::memory, std::move(memory), clock_->now());
}

void SharedSettings::updateContextMemory(const UUID& id, std::optional<std::string> memory) {
  updateMemoryOf(contexts, id, &ConversationContext::contextMemory, std::move(memory), clock_->now());
}

void SharedSettings::loadHistoryMemory() {
  if (!defaults_) return;
  auto read = storedValue(keyString(K::historyMemory));
  if (!read) return;
  // A stored null is no record, not an unreadable one.
  if (read->isData() && platform::stringFromBytes(*read->asData()) == "null") return;
  if (auto loaded = loadRecord<HistoryMemory>(keyString(K::historyMemory)))
    assignLoaded(historyMemory, std::optional<HistoryMemory>(std::move(loaded->first)), std::move(loaded->second));
}

void SharedSettings::saveHistoryMemory() {
  store(keyString(K::historyMemory),
        historyMemory.get() ? jsonData(*historyMemory.get()) : PropertyListValue(platform::bytesFromString("null")));
}

void SharedSettings::updateHistoryMemory(std::string summary, std::optional<std::string> topic) {
  const auto now = clock_->now();
  HistoryMemory m = historyMemory.get().value_or(HistoryMemory{"", now, 0, {}});
  m.summary = std::move(summary);
  m.lastUpdated = now;
  m.conversationCount += 1;
  if (topic) {
    m.recentTopics.insert(m.recentTopics.begin(), *topic);
    if (m.recentTopics.size() >= 6) m.recentTopics.resize(5);
  }
  historyMemory.set(std::move(m));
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
    assignLoaded(lastContextMemoryUpdates, std::move(*table), keyString(K::lastContextMemoryUpdates), read);
  else
    setAside(keyString(K::lastContextMemoryUpdates), originalBytes(*read), 1);
}

void SharedSettings::loadLastPowerModeMemoryUpdates() {
  auto read = storedValue(keyString(K::lastPowerModeMemoryUpdates));
  if (!read) return;
  if (auto table = decodeTimestampTable(*read))
    assignLoaded(lastPowerModeMemoryUpdates, std::move(*table), keyString(K::lastPowerModeMemoryUpdates), read);
  else
    setAside(keyString(K::lastPowerModeMemoryUpdates), originalBytes(*read), 1);
}

void SharedSettings::saveLastContextMemoryUpdates() { lastContextMemoryUpdates.modify([](auto&) {}); }
void SharedSettings::saveLastPowerModeMemoryUpdates() { lastPowerModeMemoryUpdates.modify([](auto&) {}); }

void SharedSettings::recordContextMemoryUpdate(const UUID& id) {
  lastContextMemoryUpdates.modify([&](auto& table) { table[id] = clock_->now(); });
}

void SharedSettings::recordPowerModeMemoryUpdate(const UUID& id) {
  lastPowerModeMemoryUpdates.modify([&](auto& table) { table[id] = clock_->now(); });
}

void SharedSettings::markRecordsUsedForMemory(const std::vector<UUID>& ids, MemoryTier tier) {
  if (!history_) return;
  for (auto record : history_->transcriptionHistory()) {
    if (std::find(ids.begin(), ids.end(), record.id) == ids.end()) continue;
    switch (tier) {
      case MemoryTier::global: record.usedForGlobalMemory = true; break;
      case MemoryTier::context: record.usedForContextMemory = true; break;
      case MemoryTier::powerMode: record.usedForPowerModeMemory = true; break;
    }
    history_->updateTranscription(record);
  }
  syncRecentHistoryToAppGroup();
}

}  // namespace orvale
