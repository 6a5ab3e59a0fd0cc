#pragma once
// The tier an AI memory belongs to.

#include "core/models/TranscriptionRecord.h"
#include "platform/UUID.h"

#include <optional>

namespace orvale {

enum class MemoryTier { global, context, powerMode };

// Does the record still have to be taken into the tier's memory? The context and Power Mode
// tiers need their id; without it nothing is selected.
bool isPendingForMemory(const TranscriptionRecord& record, MemoryTier tier, const std::optional<platform::UUID>& contextId,
                        const std::optional<platform::UUID>& powerModeId);

}  // namespace orvale
