#pragma once
// The app's own dictation screen: the card, its sheets and the Tethra promo, drawn over one
// RecordingSession (app/dictation), which decides live or batch, starts recording without a
// tap, turns taps on the card into start, stop, retry and close, and delivers a live result.
// A batch run delivers inside its orchestrator and the screen waits for the user's tap.

#include "app/audio/AudioLog.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/RecordingSession.h"
#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class RemoteConfigManager;
class SharedSettings;

// What the dictation screen works with; an environment object of the runtime, or the
// process's own services when none is installed. Empty members take their defaults.
struct RecordingViewServices {
  // The orchestrators of one screen instance (the real ones over the settings store).
  std::function<DictationOrchestrators(SharedSettings&)> makeOrchestrators;
  DictationRecordStore* records = nullptr;  // the app's record store
  PasteboardWriter pasteboard;              // the app group's general pasteboard
  RemoteConfigManager* catalogue = nullptr; // RemoteConfigManager::shared()
  // Whether a Tethra session runs (the promo shows only while none does):
  // TethraSessionManager::shared()'s.
  platform::Published<bool>* tethraSessionActive = nullptr;
  std::function<std::size_t()> randomWaveform;  // an index into allWaveformTypes()
  std::function<float()> jitter;                // uniform in [-0.15, 0.15], for the level bars
  AudioLog log;                                 // the shared log
  bool hostsLocalTranslation = true;            // runs the on-device translation host while shown

  // `services` with every empty member given its default.
  static RecordingViewServices resolved(RecordingViewServices services);
  static const RecordingViewServices& of(ui::Context& ctx);
};

struct RecordingView {
  ui::Binding<bool> isPresented;
  bool translateAfterRecording = false;
  std::optional<std::string> editModeOriginalText;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
