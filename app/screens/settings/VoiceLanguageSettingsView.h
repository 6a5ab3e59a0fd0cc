#pragma once
// Voice and language: the microphone (with its test), the dictation language and the
// Franco-Arabic output, the translation language, and the vocabulary.

#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string>

namespace orvale {

class AudioDeviceManager;
class SharedSettings;

struct VoiceLanguageSettingsView {
  // Makes the screen's device manager the first time it is shown; the process's audio backend
  // and defaults when none. The microphone test screen shares the same manager.
  std::function<std::shared_ptr<AudioDeviceManager>()> makeDeviceManager;

  ui::Node body(ui::Context& ctx) const;

  // The Franco-Arabic row shows for an effective dictation language of Arabic or Egyptian Arabic.
  static bool showsFrancoArabic(const SharedSettings& settings);
  static std::string dictationFooter(const SharedSettings& settings);
  // The language dictation listens for, as the screens say it: the device's recogniser knows
  // US English only, whatever is chosen; otherwise the choice, or Auto-detect.
  static constexpr std::string_view kRecogniserLanguage = "English (US), the on-device recogniser's language";
  static std::string dictationLanguageText(const SharedSettings& settings);
  static std::string vocabularySummary(const SharedSettings& settings);
};

}  // namespace orvale
