#pragma once
// The "Transcription & AI" hub of the settings: providers, defaults, on-device engines and
// self-hosted servers.

#include "platform/ui/Runtime.h"

namespace orvale {

struct TranscriptionAISettingsView {
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
