// What the AI memory work writes in the settings: memory texts of contexts and Power Modes,
// the history memory, the last-update tables and the marking of used records; their load, and
// the rule that says which history records a memory tier has still to read.

#include "app/persistence/MemorySettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

#include <algorithm>

namespace orvale {

using namespace settings_detail;
using platform::Date;
using platform::PropertyListValue;
using platform::UUID;
namespace K = Constants::Keys;

namespace {

// The memory text of the first element with the id, then its two dates; each field is
// written back on its own, as observers expect three changes.
template <class T>
void updateMemoryOf(platform::Published<std::vector<T>>& list, const UUID& id, std::optional<std::string> T::*field,
                    std::optional<std::string> memory, Date now) {
  // Only the first element with the id is changed; an unknown id returns before any modify, so
  // nothing is announced.
  auto it = std::find_if(list->begin(), list->end(), [&](const T& e) { return e.id == id; });
  if (it == list->end()) return;
  // An index, unlike the iterator, does not depend on the vector's storage staying in place across
  // the three modify calls. It does need the list to keep its order and length between them.
  const auto index = static_cast<std::size_t>(it - list->begin());
  list.modify([&](auto& l) { l[index].*field = std::move(memory); });
  list.modify([&](auto& l) { l[index].lastMemoryUpdate = now; });
  list.modify([&](auto& l) { l[index].updatedAt = now; });
}

}  // namespace

// An empty `memory` clears the text but still stamps both dates. The clock is read once here, so
// `lastMemoryUpdate` and `updatedAt` come out equal.
void MemorySettingsStore::updatePowerModeMemory(const UUID& id, std::optional<std::string> memory) {
  updateMemoryOf(s_.powerModes, id, &PowerMode::memory, std::move(memory), s_.clock_->now());
}

void MemorySettingsStore::updateContextMemory(const UUID& id, std::optional<std::string> memory) {
  updateMemoryOf(s_.contexts, id, &ConversationContext::contextMemory, std::move(memory), s_.clock_->now());
}

// Stores directly, without announcing a change. An absent memory is written as the JSON text null,
// which loadHistoryMemory recognises and takes as no record.
void MemorySettingsStore::saveHistoryMemory() {
  s_.store(keyString(K::historyMemory),
        historyMemory.get() ? jsonData(*historyMemory.get()) : PropertyListValue(platform::bytesFromString("null")));
}

// Builds on the present memory or, when there is none, on a blank one with count 0, so the first
// call leaves a count of 1.
void MemorySettingsStore::updateHistoryMemory(std::string summary, std::optional<std::string> topic) {
  const auto now = s_.clock_->now();
  HistoryMemory m = historyMemory.get().value_or(HistoryMemory{"", now, 0, {}});
  m.summary = std::move(summary);
  m.lastUpdated = now;
  m.conversationCount += 1;
  if (topic) {
    m.recentTopics.insert(m.recentTopics.begin(), *topic);
    // The newest topic is at the front. With five topics held, the insert makes six and the resize
    // drops the last, which is the oldest.
    if (m.recentTopics.size() >= 6) m.recentTopics.resize(5);
  }
  // The edited copy is set once, so summary, date, count and topics change together.
  historyMemory.set(std::move(m));
}

// The empty modify leaves the table as it is and relies on the member's binding to its key for the
// write, whereas saveHistoryMemory stores by itself.
void MemorySettingsStore::saveLastContextMemoryUpdates() { lastContextMemoryUpdates.modify([](auto&) {}); }

void MemorySettingsStore::saveLastPowerModeMemoryUpdates() { lastPowerModeMemoryUpdates.modify([](auto&) {}); }

void MemorySettingsStore::recordContextMemoryUpdate(const UUID& id) {
  lastContextMemoryUpdates.modify([&](auto& table) { table[id] = s_.clock_->now(); });
}

void MemorySettingsStore::recordPowerModeMemoryUpdate(const UUID& id) {
  lastPowerModeMemoryUpdates.modify([&](auto& table) { table[id] = s_.clock_->now(); });
}

void MemorySettingsStore::markRecordsUsedForMemory(const std::vector<UUID>& ids, MemoryTier tier) {
  if (!s_.history_) return;
  // Each `record` is a copy, so a flag set on it reaches the history only through
  // updateTranscription. Ids that the history does not hold are passed over, and an id given twice
  // marks its record once.
  for (auto record : s_.history_->transcriptionHistory()) {
    if (std::find(ids.begin(), ids.end(), record.id) == ids.end()) continue;
    switch (tier) {
      case MemoryTier::global: record.usedForGlobalMemory = true; break;
      case MemoryTier::context: record.usedForContextMemory = true; break;
      case MemoryTier::powerMode: record.usedForPowerModeMemory = true; break;
    }
    s_.history_->updateTranscription(record);
  }
  // Runs once after all the marks, and also when no record matched.
  s_.syncRecentHistoryToAppGroup();
}

// --- Loading ---

bool isPendingForMemory(const TranscriptionRecord& r, MemoryTier tier, const std::optional<UUID>& contextId,
                        const std::optional<UUID>& powerModeId) {
  switch (tier) {
    case MemoryTier::global:
      return r.globalMemoryEnabled && !r.usedForGlobalMemory;
    case MemoryTier::context:
      // Two empty optionals compare equal, so the id is tested first. A record of context A that
      // is enabled and unused is pending for A, but not for B or for no id.
      return contextId && r.contextId == contextId && r.contextMemoryEnabled && !r.usedForContextMemory;
    case MemoryTier::powerMode:
      return powerModeId && r.powerModeId == powerModeId && r.powerModeMemoryEnabled && !r.usedForPowerModeMemory;
  }
  return false;
}

void MemorySettingsStore::loadHistoryMemory() {
  if (!s_.defaults_) return;
  auto read = s_.storedValue(keyString(K::historyMemory));
  if (!read) return;
  // A stored null is no record, not an unreadable one.
  if (read->isData() && platform::stringFromBytes(*read->asData()) == "null") return;
  if (auto loaded = s_.loadRecord<HistoryMemory>(keyString(K::historyMemory)))
    s_.assignLoaded(historyMemory, std::optional<HistoryMemory>(std::move(loaded->first)), std::move(loaded->second));
}

namespace {

// A JSON object from UUID text to date; members whose name is not a UUID are dropped.
std::optional<std::map<UUID, Date>> decodeTimestampTable(const PropertyListValue& v) {
  // An empty optional means the value is unreadable, and the callers then set it aside; a valid
  // but empty object gives an empty table, which is assigned.
  if (!v.isData()) return std::nullopt;
  try {
    // Names are decoded as plain text first, so one bad name costs only its own member, while a
    // DecodingError gives up the whole table.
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

// An absent key leaves the member alone. A readable table is assigned along with the raw value it
// came from; an unreadable one has its original bytes set aside under the same key, and the member
// keeps its value.
void MemorySettingsStore::loadLastContextMemoryUpdates() {
  auto read = s_.storedValue(keyString(K::lastContextMemoryUpdates));
  if (!read) return;
  if (auto table = decodeTimestampTable(*read))
    s_.assignLoaded(lastContextMemoryUpdates, std::move(*table), keyString(K::lastContextMemoryUpdates), read);
  else
    s_.setAside(keyString(K::lastContextMemoryUpdates), originalBytes(*read), 1);
}

void MemorySettingsStore::loadLastPowerModeMemoryUpdates() {
  auto read = s_.storedValue(keyString(K::lastPowerModeMemoryUpdates));
  if (!read) return;
  if (auto table = decodeTimestampTable(*read))
    s_.assignLoaded(lastPowerModeMemoryUpdates, std::move(*table), keyString(K::lastPowerModeMemoryUpdates), read);
  else
    s_.setAside(keyString(K::lastPowerModeMemoryUpdates), originalBytes(*read), 1);
}

}  // namespace orvale
