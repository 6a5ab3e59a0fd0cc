#pragma once
// The root view of the app's scene: the four tabs (Record, History, Power, Settings; History
// and Settings behind the app lock) and the dictation screen as a full-screen cover that the
// home screen's record button raises.

#include "app/persistence/TranscriptionHistoryStore.h"
#include "platform/ui/Runtime.h"

namespace orvale {

class BiometricAuthManager;
class TethraSessionManager;

struct ContentView {
  TethraSessionManager* tethraManager = nullptr;       // the process's manager when none
  const TranscriptionHistoryStore* history = nullptr;  // the app's record store when none
  BiometricAuthManager* authManager = nullptr;         // the process's lock when none

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
