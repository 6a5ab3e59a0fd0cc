#pragma once
// The Record tab: the record button in an arch of quick buttons (Power, Translate, Context,
// Meeting), the chip naming the speech-to-text provider, the Tethra card and the statistics.
// While no speech-to-text provider is usable, the setup view takes the arch's place. The
// screen records nothing itself: the record button raises the root view's flags.

#include "app/persistence/TranscriptionHistoryStore.h"
#include "core/models/AIProviderConfig.h"
#include "platform/ui/Runtime.h"

namespace orvale {

class SharedSettings;
class TethraSessionManager;

struct HomeView {
  ui::Binding<bool> showRecording;
  ui::Binding<bool> translateOnRecord;
  ui::Binding<bool> showMeetingRecording;
  TethraSessionManager* tethraManager = nullptr;       // the process's manager when none
  const TranscriptionHistoryStore* history = nullptr;  // the app's record store when none

  // The first transcription configuration is ready: configured, and the factory can make
  // its service.
  static bool hasConfiguredProvider(SharedSettings& settings);
  // The editor's save: the configuration stored (updated when its provider has one) and
  // selected for each task it serves.
  static void saveProvider(SharedSettings& settings, const AIProviderConfig& config);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
