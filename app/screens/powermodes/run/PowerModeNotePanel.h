#pragma once
// The execution screen's note search panel, over the screen's shared parts: search or list the
// mode's vault notes, pick the ones the run uses, then continue to dictation or cancel. Its
// data lives in the orchestrator.

#include "app/screens/powermodes/run/PowerModeRunScreen.h"

namespace orvale {

struct PowerModeNotePanel : PowerModeRunScreen {
  ui::Node body() const;
};

}  // namespace orvale
