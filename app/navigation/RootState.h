#pragma once
// The view state of the root view that deep links and the keyboard flows change: the tab,
// every presentation, the Tethra setup overlay, the pending share (and those waiting behind it)
// and the pending return.
// Each field is a handle on the root view's own state box, so the router and the flows that
// hold a copy write the live view (and re-render it) however long they wait.

#include "app/navigation/ShareHandOffInbox.h"
#include "core/models/TethraApp.h"
#include "core/models/SharedContentType.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct RootState {
  ui::State<int> selectedTab;  // 0 Record, 1 History, 2 Power, 3 Settings
  ui::State<bool> showRecording;
  ui::State<bool> translateOnRecord;
  ui::State<bool> showMeetingRecording;
  ui::State<bool> showConfigUpdateSheet;
  ui::State<std::optional<std::string>> editModeOriginalText;
  ui::State<bool> showTethraQuickStart;
  ui::State<std::optional<TethraApp>> tethraPreselectedApp;
  ui::State<bool> showTethraSetupOverlay;
  ui::State<std::string> tethraSetupMessage;
  ui::State<bool> showContextCaptureSheet;
  ui::State<std::function<void()>> pendingTethraReturn;  // empty: nothing pending
  ui::State<std::optional<std::string>> pendingShareId;
  ui::State<std::optional<SharedContentType>> pendingShareContentType;
  ui::State<bool> showShareImport;
  ui::State<std::vector<HeldShare>> shareQueue;  // shared items waiting for the open import to close
  ui::State<bool> keyboardNeedsFullAccess;
  ui::State<bool> keyboardIsEnabled;

  static constexpr int recordTab = 0, historyTab = 1, powerTab = 2, settingsTab = 3;

  // The state of the view whose body `ctx` is.
  static RootState in(ui::Context& ctx);
  // State that belongs to no view (its changes re-render nothing).
  static RootState detached();
};

}  // namespace orvale
