/*
 * Turns horizontal finger travel into cursor steps while cursor mode is on. Activation records the
 * start point, each drag update consumes whole characters, and deactivation clears both; updates
 * outside that span do nothing.
 */
#include "keyboard/typing/CursorController.h"

#include "core/ui/KeyboardHaptics.h"
#include "platform/text/TextDocumentProxy.h"

#include <cmath>
#include <cstdlib>

namespace orvale::keyboard {

void CursorController::activateCursorMode(ui::Point at) {
  if (cursorModeActive.get()) return;
  cursorModeActive = true;
  initialDragPosition = at;
  accumulatedOffset = 0;
  services_->playSound(KeyboardHaptics::firmSoundID);
  services_->logInfo("Cursor mode activated", "CursorControl");
}

void CursorController::updateDrag(double x) {
  if (!cursorModeActive.get() || !initialDragPosition) return;
  auto proxy = textDocumentProxy.lock();
  if (!proxy) return;
  // Travel not yet consumed. From a start of 0, x = 40 moves two characters and records 30,
  // leaving 10; x = 46 then leaves 16 and moves one more.
  const double d = x - initialDragPosition->x - accumulatedOffset;
  if (std::abs(d) < minimumDragThreshold) return;
  // Truncating toward zero makes left and right alike: -20 points is one step left, where rounding
  // down would give two.
  const long n = static_cast<long>(std::trunc(d / pointsPerCharacter));
  if (n == 0) return;
  proxy->adjustTextPositionByCharacterOffset(n);
  accumulatedOffset += static_cast<double>(n) * pointsPerCharacter;
  services_->playSound(KeyboardHaptics::lightSoundID);
  services_->logInfo(std::string("Cursor moved ") + (n > 0 ? "right" : "left") + " by " + std::to_string(std::labs(n)),
                     "CursorControl");
}

void CursorController::deactivateCursorMode() {
  if (!cursorModeActive.get()) return;
  cursorModeActive = false;
  initialDragPosition.reset();
  accumulatedOffset = 0;
  services_->playSound(KeyboardHaptics::firmSoundID);
  services_->logInfo("Cursor mode deactivated", "CursorControl");
}

}  // namespace orvale::keyboard
