#pragma once
// The sheet that narrows the history list by Power Mode, context and source. It keeps no
// state: each choice is written at once through the list's bindings, so the list behind it
// refilters while it is open. Only "Done" or a swipe closes it.

#include "core/models/ConversationContext.h"
#include "core/models/PowerMode.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/UUID.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <vector>

namespace orvale {

struct HistoryFilterSheet {
  ui::Binding<std::optional<platform::UUID>> selectedPowerModeId;
  ui::Binding<std::optional<platform::UUID>> selectedContextId;
  ui::Binding<std::optional<TranscriptionSource>> selectedSource;
  std::vector<PowerMode> powerModes;       // archived ones are not offered
  std::vector<ConversationContext> contexts;

  // The five sources in the order offered, and each one's colour.
  static const std::vector<TranscriptionSource>& sources();
  static ui::Color sourceColor(TranscriptionSource source);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
