#pragma once
// The screen on which the user records a meeting: the clock, a level meter, cost and file
// size, the status line and the controls (start, pause and resume, stop, cancel, settings).
// It owns one orchestrator for as long as it exists and configures it each time it appears
// while no take runs; it keeps the Live Activity and a one-second statistics timer in step with
// the recording, saves a finished meeting to the record store and opens its result. While the
// meeting is processed the user may leave it to the background manager.
//
// The orchestrator is shared: "Cancel" and "Background" keep it alive after the screen goes.

#include "platform/ui/Runtime.h"

#include <array>

namespace orvale {

struct MeetingRecordingView {
  static constexpr const char* kLogCategory = "Meeting";
  static constexpr std::size_t kMeterBars = 20;

  // The meter's bar values for the level `level` at `t` seconds since 2001: each bar
  // L + sin(0.5 i + 2 t) · 0.3 L, held between 0.05 and 1.
  static std::array<double, kMeterBars> levelBarValues(double level, double t);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
