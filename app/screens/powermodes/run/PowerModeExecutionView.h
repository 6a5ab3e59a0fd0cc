#pragma once
// The full-screen page on which one Power Mode runs: for every state of its orchestrator the
// matching content (ready view, note search panel, progress and streaming views, clarifying
// question, result with versions, error), a header with the close button, the active context
// and the edit controls, and the main button that starts and finishes dictation.
//
// Construction: the mode, whether the run came from the keyboard, `onDismiss`, and optionally
// `onAcceptAndInsert` and the orchestrator's factory (PowerModeOrchestrator::make(mode) when
// empty). The presenter puts the SharedSettings into the environment.

#include "app/powermodes/execution/PowerModeOrchestrator.h"
#include "core/models/PowerMode.h"
#include "platform/ui/Runtime.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace orvale {

struct PowerModeExecutionView {
  using OrchestratorFactory = std::function<std::shared_ptr<PowerModeOrchestrator>(const PowerMode&)>;

  PowerMode powerMode;
  bool isFromKeyboard = false;
  std::function<void()> onDismiss;
  std::function<void(const std::string& text)> onAcceptAndInsert;  // empty: nobody inserts text
  OrchestratorFactory makeOrchestrator;  // one orchestrator per presentation

  // How long after coming on screen a keyboard run starts dictating.
  static constexpr double kAutoStartDelay = 0.3;
  // The typing indicator's redraw interval: every frame at the renderer's budget.
  static constexpr double kTypingIndicatorInterval = 1.0 / 30.0;

  ui::Node body(ui::Context& ctx) const;

  // ---- the pieces the stage views share (pure) ----
  // "%d:%02d.%d" by truncation: 75.36 → "1:15.3".
  static std::string formatDuration(double seconds);
  static double waveformBarHeight(float level);
  // Dot i's opacity at phase `now` (seconds; only the fraction counts).
  static double typingDotOpacity(double now, int dot);
  // "Using Global, Work memory".
  static std::string memoryLine(const std::vector<std::string>& names);
  static ui::Color tokenLevelColor(std::int64_t total);
  // A similarity as a whole percentage, truncated; "0%" for a value that is not finite.
  static std::string similarityText(float similarity);
  // The first 80 characters of a passage and "..." when it has more.
  static std::string passagePreview(const std::string& passage);
};

}  // namespace orvale
