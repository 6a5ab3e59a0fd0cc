/*
 * Turns each kind of feedback into one call of the UI layer's haptics: taps differ by impact
 * style, outcomes by notification kind, and no state is kept.
 */
#include "core/ui/HapticManager.h"

#include "platform/ui/Haptics.h"

namespace orvale {

void HapticManager::lightTap() { ui::haptics::impact("light"); }
void HapticManager::mediumTap() { ui::haptics::impact("medium"); }
void HapticManager::heavyTap() { ui::haptics::impact("heavy"); }
void HapticManager::success() { ui::haptics::notification("success"); }
void HapticManager::warning() { ui::haptics::notification("warning"); }
void HapticManager::error() { ui::haptics::notification("error"); }
void HapticManager::selection() { ui::haptics::selection(); }

}  // namespace orvale
