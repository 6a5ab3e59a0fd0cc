#pragma once
// The form that creates a Power Mode (no record) or changes one. It edits a copy of the record
// and on Save hands one complete record to `onSave`, then closes; Cancel hands nothing over.
// It makes no store call of its own: what Save means is the caller's.

#include "core/models/PowerMode.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvale {

class RAGOrchestrator;

struct PowerModeEditorView {
  std::optional<PowerMode> powerMode;
  std::function<void(PowerMode)> onSave;
  // For tests: the knowledge base's orchestrator (a new one with the app's stores when none).
  std::function<std::shared_ptr<RAGOrchestrator>()> makeOrchestrator;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
