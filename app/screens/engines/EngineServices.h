#pragma once
// What the on-device engine screens work with besides the settings store: the pass that keeps
// the engine records true to the machine and the app's Whisper model installer. A screen given
// none uses the app's. The pass runs as a task of the screen, so it ends when the screen goes.

#include "app/engines/OnDeviceEngineStatus.h"
#include "app/engines/WhisperModelInstaller.h"
#include "platform/ui/Runtime.h"

namespace orvale {

class SharedSettings;

struct EngineServices {
  OnDeviceEngineStatus* status = nullptr;      // none: the app's
  WhisperModelInstaller* installer = nullptr;  // none: the app's

  OnDeviceEngineStatus& statusOrShared() const { return status ? *status : OnDeviceEngineStatus::shared(); }
  WhisperModelInstaller& installerOrShared() const { return installer ? *installer : WhisperModelInstaller::shared(); }
};

// A status pass over `settings` as a task body; `force` asks the packages again.
ui::TaskFn engineStatusTask(OnDeviceEngineStatus& status, SharedSettings& settings, bool force = false);

}  // namespace orvale
