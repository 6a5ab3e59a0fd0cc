#pragma once
// The record detail's "Providers" tab: the settings that shaped the record, the provider and
// model of each step, and the inputs of the processing.

#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct HistoryProvidersTab {
  TranscriptionRecord record;
  bool dark = false;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
