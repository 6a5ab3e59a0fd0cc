#pragma once
// The compact sheet of the defaults dictation uses: the speech-to-text provider and its model,
// the translation target and provider, and the provider of the formatting modes. Each row
// opens its picker; every choice goes straight into the settings store.

#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

class SharedSettings;

struct DefaultsSettingsSheet {
  // The model shown beside the selected transcription provider: its own configuration's
  // model, then its default speech model, then "whisper-1".
  static std::string transcriptionModelText(const SharedSettings& settings);
  // The translator's name, "On-Device Translation" for the local choice; "Not set up" when
  // the choice cannot translate (no key, no installed language).
  static std::string translationModelText(const SharedSettings& settings);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
