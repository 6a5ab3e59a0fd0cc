#pragma once
// "Start Session": the return apps by category, with screen context to switch on or start.
// A tap on an app goes to `onSelectApp` once; the sheet starts nothing and stays open until
// its owner closes it.

#include "core/models/TethraApp.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <vector>

namespace orvale {

class ScreenContextCapture;

struct TethraStartSheet {
  ScreenContextCapture* contextCaptureManager = nullptr;  // none: the process's
  std::vector<TethraApp> apps;
  std::function<void(TethraApp)> onSelectApp;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
