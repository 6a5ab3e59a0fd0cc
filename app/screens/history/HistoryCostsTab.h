#pragma once
// The record detail's "Costs" tab: the cost part by part with its total, and the tokens used.

#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct HistoryCostsTab {
  TranscriptionRecord record;
  bool dark = false;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
