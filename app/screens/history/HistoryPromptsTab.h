#pragma once
// The record detail's "Prompts" tab: the configuration and, word for word, each prompt sent.

#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct HistoryPromptsTab {
  TranscriptionRecord record;
  bool dark = false;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
