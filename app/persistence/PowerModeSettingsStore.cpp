// The Power Modes: one JSON list under its key; every change of a mode is written back and
// pushed by the list's own effect.

#include "app/persistence/PowerModeSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

#include <algorithm>

namespace orvale {

using namespace settings_detail;
using platform::UUID;
using Level = LogEntry::LogLevel;
namespace K = Constants::Keys;

void PowerModeSettingsStore::bind() {
  // The encoder returns a value even for an empty list, so deleting the last mode writes an empty
  // list rather than no value.
  s_.bind<std::vector<PowerMode>>(powerModes, keyString(K::powerModes),
                                  [](const std::vector<PowerMode>& v) { return std::optional(jsonData(v)); }, true);
}

void PowerModeSettingsStore::load() {
  // The elements and the guard come from the same read and are handed over together. Only a read
  // that returns nothing leads to the presets.
  if (auto loaded = s_.loadList<PowerMode>(keyString(K::powerModes)))
    s_.assignLoaded(powerModes, std::move(loaded->elements), loaded->guard);
  else
    s_.assignLoaded(powerModes, PowerMode::presets(), keyString(K::powerModes), std::nullopt);
}

// An explicit write and push of the current list; the methods below do not call it, as they rely
// on the effect set up in bind().
void PowerModeSettingsStore::savePowerModes() {
  s_.store(keyString(K::powerModes), jsonData(powerModes.get()));
  s_.syncToiCloud();
}

void PowerModeSettingsStore::addPowerMode(const PowerMode& mode) {
  powerModes.modify([&](auto& list) { list.push_back(mode); });
}

// Replaces the entry in place, so its position is kept. The mode is taken by value because its
// updatedAt is overwritten here, whatever the caller had put in it.
void PowerModeSettingsStore::updatePowerMode(PowerMode mode) {
  auto index = indexOfId(powerModes.get(), mode.id);
  if (!index) return;
  mode.updatedAt = s_.clock_->now();
  powerModes.modify([&](auto& list) { list[*index] = std::move(mode); });
}

void PowerModeSettingsStore::deletePowerMode(const UUID& id) {
  // Removes every entry with this id. With no match the contents stay the same, though modify
  // still runs.
  powerModes.modify([&](auto& list) { std::erase_if(list, [&](const PowerMode& m) { return m.id == id; }); });
}

void PowerModeSettingsStore::archivePowerMode(const UUID& id) {
  auto index = indexOfId(powerModes.get(), id);
  if (!index) return;
  // The flag and the time are set by two modify calls, so between them the list holds the new flag
  // with the old updatedAt. The index stays valid because neither call moves an entry.
  powerModes.modify([&](auto& list) { list[*index].isArchived = true; });
  powerModes.modify([&](auto& list) { list[*index].updatedAt = s_.clock_->now(); });
}

void PowerModeSettingsStore::unarchivePowerMode(const UUID& id) {
  auto index = indexOfId(powerModes.get(), id);
  if (!index) return;
  powerModes.modify([&](auto& list) { list[*index].isArchived = false; });
  powerModes.modify([&](auto& list) { list[*index].updatedAt = s_.clock_->now(); });
}

std::vector<PowerMode> PowerModeSettingsStore::activePowerModes() const {
  std::vector<PowerMode> out;
  // Copies in list order; editing a returned mode does not touch the stored list.
  std::copy_if(powerModes->begin(), powerModes->end(), std::back_inserter(out), [](const PowerMode& m) { return !m.isArchived; });
  return out;
}

std::vector<PowerMode> PowerModeSettingsStore::archivedPowerModes() const {
  std::vector<PowerMode> out;
  std::copy_if(powerModes->begin(), powerModes->end(), std::back_inserter(out), [](const PowerMode& m) { return m.isArchived; });
  return out;
}

void PowerModeSettingsStore::incrementPowerModeUsage(const UUID& id) {
  auto index = indexOfId(powerModes.get(), id);
  if (!index) return;
  // Works on a copy so that count and time reach the list in one modify: a mode at 4 goes back as
  // 5 with its new updatedAt.
  PowerMode mode = powerModes.get()[*index];
  mode.usageCount += 1;
  mode.updatedAt = s_.clock_->now();
  // Built before the move below, which leaves mode.name unspecified.
  const auto line = "Power Mode '" + mode.name + "' usage incremented to " + std::to_string(mode.usageCount);
  powerModes.modify([&](auto& list) { list[*index] = std::move(mode); });
  s_.log(line, kPowerMode, Level::info);
}

}  // namespace orvale
