#pragma once
// The app's own dictation screen. Each time it is shown it decides once whether this
// dictation runs live (the streaming orchestrator) or in batch (always for an edit request,
// whose instruction only the batch orchestrator applies), starts recording without a
// tap, and turns taps on the card into start, stop, retry and close. A live result is
// delivered by the screen itself (pasteboard, the app group's last result, one history
// record with its estimated cost) before it closes; a batch run delivers inside its
// orchestrator and the screen waits for the user's tap.
//
// The screen's orchestrators are shared: every start and stop keeps them alive, so a stop
// that is running when the screen goes still finishes and delivers.

#include "app/audio/AudioLog.h"
#include "app/dictation/DictationRecordStore.h"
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
class StreamingTranscriptionOrchestrator;
class TranscriptionOrchestrator;

struct DictationOrchestrators {
  std::shared_ptr<TranscriptionOrchestrator> batch;
  std::shared_ptr<StreamingTranscriptionOrchestrator> streaming;
};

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
  static constexpr platform::Clock::Duration kHideDelay = platform::seconds(0.3);
  static constexpr platform::Clock::Duration kResultHold = platform::seconds(1.0);

  ui::Binding<bool> isPresented;
  bool translateAfterRecording = false;
  std::optional<std::string> editModeOriginalText;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
