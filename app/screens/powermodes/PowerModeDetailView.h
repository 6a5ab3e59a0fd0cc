#pragma once
// The overview of one Power Mode: its icon and output format, Run and Edit, its instruction,
// its three newest history records, its workflow memory and two statistics. Running and
// editing are the caller's (`onRun`, `onEdit`); the only thing the screen writes is the mode's
// memory. The memory parts follow the stored mode; the rest shows the copy the caller pushed.

#include "core/models/PowerMode.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <vector>

namespace orvale {

class CoreDataManager;

struct PowerModeDetailView {
  PowerMode powerMode;
  std::function<void()> onRun;
  std::function<void()> onEdit;
  CoreDataManager* records = nullptr;  // CoreDataManager::shared() when none

  // The newest `limit` records of `powerModeId`, from a list kept newest first.
  static std::vector<TranscriptionRecord> recentRecords(const std::vector<TranscriptionRecord>& history,
                                                        const platform::UUID& powerModeId, std::size_t limit = 3);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
