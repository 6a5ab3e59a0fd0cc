#pragma once
// A finished run: the versions of the screen's session with their header, stepping and the
// line diff against the previous version, the result as formatted text, and Refine,
// Regenerate and Copy & Done (Accept & Insert for a keyboard run). It also presents the
// note-vault confirmation while the orchestrator holds a pending note action.
//
// The view shows the orchestrator's own session: stepping moves the session's current version,
// so the owner's actions always take the version on display.

#include "app/powermodes/execution/PowerModeOrchestrator.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale {

struct PowerModeResultView {
  bool isFromKeyboard = false;
  std::function<void()> onCopyAndDone;
  std::function<void()> onRefine;
  std::function<void()> onRegenerate;
  std::function<void()> onAccept;
  std::shared_ptr<PowerModeOrchestrator> orchestrator;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
