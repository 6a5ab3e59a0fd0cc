#pragma once
// The root view of the app's scene: the Full Access banner above the four tabs (Record,
// History, Power, Settings; History and Settings behind the app lock), every screen a deep
// link or the keyboard can ask for (the dictation cover, the quick-start, context-capture,
// share-import and "What's New" sheets, the Tethra setup and keyboard-action overlays), and
// the view state that the URL router and the Tethra flows change.

#include "app/persistence/TranscriptionHistoryStore.h"
#include "app/navigation/TethraFlows.h"
#include "platform/Signal.h"
#include "platform/ui/Runtime.h"

namespace orvale {

class BiometricAuthManager;
class KeyboardActionHandler;
class RemoteConfigManager;
class TethraSessionManager;
struct URLComponents;

// What the root view works with beyond its own state; an environment object of the runtime.
// Each service left out is the process's own.
struct ContentViewServices {
  std::shared_ptr<TethraSessionControl> session;     // over the Tethra manager
  std::shared_ptr<platform::UserDefaults> appGroup;  // the app group's suite
  RemoteConfigManager* catalogue = nullptr;
  KeyboardActionHandler* actionHandler = nullptr;
  TethraFlows::OpenURL openURL;                      // the system's opener
  std::function<bool()> isCapturing;                 // the screen-text broadcast runs
  TethraFlows::Logger log;                           // the shared log
  // Shortcuts' callbacks; the Power Mode runs connect to it.
  std::shared_ptr<platform::Signal<const URLComponents&>> shortcutResult;
  // The AI processing of the keyboard's text, on the root's state.
  std::function<void(const RootState&)> handleAIProcessURL;
};

struct ContentView {
  TethraSessionManager* tethraManager = nullptr;       // the process's manager when none
  const TranscriptionHistoryStore* history = nullptr;  // the app's record store when none
  BiometricAuthManager* authManager = nullptr;         // the process's lock when none

  ui::Node body(ui::Context& ctx) const;

  // Reads what the keyboard reports of itself and shows the banner while it is enabled
  // without Full Access (logged at each such check).
  static void checkKeyboardStatus(const RootState& state, platform::UserDefaults* appGroup, const TethraFlows::Logger& log);
};

}  // namespace orvale
