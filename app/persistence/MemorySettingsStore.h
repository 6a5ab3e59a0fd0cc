#pragma once
// The AI memory's part of the app's settings: the global memory text and its switch and
// limit, the history memory, when each memory was last updated, the token budgets of a
// request, and the bookkeeping that writes memory into contexts, Power Modes and the history.
// Part of SharedSettings, which binds every member to its key in the app-group suite and
// announces each change as its own; a file that needs only memory includes this header beside
// SharedSettings.h.
//
// Main thread only, like the settings that own it.

#include "app/persistence/MemoryTier.h"
#include "core/models/HistoryMemory.h"
#include "platform/text/Dates.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

class MemorySettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  static constexpr std::int64_t kGlobalMemoryLimitMinimum = 500;
  static constexpr std::int64_t kGlobalMemoryLimitMaximum = 2000;

  // Made by the settings, whose change announcements its members join.
  MemorySettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  MemorySettingsStore(const MemorySettingsStore&) = delete;
  MemorySettingsStore& operator=(const MemorySettingsStore&) = delete;

  platform::Published<std::optional<HistoryMemory>> historyMemory{owner_, std::nullopt};
  platform::Published<std::optional<std::string>> globalMemory{owner_, std::nullopt};
  platform::Published<bool> globalMemoryEnabled{owner_, true};
  // Kept within [kGlobalMemoryLimitMinimum, kGlobalMemoryLimitMaximum]: a value outside is
  // replaced by the nearest bound before it is stored.
  platform::Published<std::int64_t> globalMemoryLimit{owner_, 2000};
  platform::Published<std::optional<platform::Date>> lastGlobalMemoryUpdate{owner_, std::nullopt};
  platform::Published<std::map<platform::UUID, platform::Date>> lastContextMemoryUpdates{owner_, {}};
  platform::Published<std::map<platform::UUID, platform::Date>> lastPowerModeMemoryUpdates{owner_, {}};
  platform::Published<std::int64_t> tokenLimitGlobalMemory{owner_, 500};
  platform::Published<std::int64_t> tokenLimitContextMemory{owner_, 400};
  platform::Published<std::int64_t> tokenLimitRAGChunks{owner_, 2000};
  platform::Published<std::int64_t> tokenLimitUserInput{owner_, 4000};

  // The memory text of a Power Mode or context (by id) and its update dates.
  void updatePowerModeMemory(const platform::UUID& id, std::optional<std::string> memory);
  void updateContextMemory(const platform::UUID& id, std::optional<std::string> memory);
  void saveHistoryMemory();
  void updateHistoryMemory(std::string summary, std::optional<std::string> topic);
  void saveLastContextMemoryUpdates();
  void saveLastPowerModeMemoryUpdates();
  void recordContextMemoryUpdate(const platform::UUID& id);
  void recordPowerModeMemoryUpdate(const platform::UUID& id);
  // Sets the tier's flag on the given records in the history (rewritten there by id, so the
  // marks survive a reload) and refreshes the keyboard's mirror.
  void markRecordsUsedForMemory(const std::vector<platform::UUID>& ids, MemoryTier tier);

private:
  friend class SharedSettings;
  // A stored null is no record, not an unreadable one.
  void loadHistoryMemory();
  // Tables from UUID text to date; members whose name is not a UUID are dropped.
  void loadLastContextMemoryUpdates();
  void loadLastPowerModeMemoryUpdates();
};

}  // namespace orvale
