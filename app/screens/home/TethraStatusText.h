#pragma once
// The two texts every Tethra status card shows: the app the running session returns to and
// the time it has left. Both cards that show a session derive them here.

#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class TethraSessionManager;

namespace platform {
class UserDefaults;
}

// The app the running session was started for, as the session wrote it for its widget; none
// for a session started without one (by a dictation) or when the suite holds no name. The last
// used app of an earlier session is not this session's.
std::optional<std::string> tethraSessionAppName(const std::shared_ptr<platform::UserDefaults>& sharedDefaults);
// "%d:%02d" of the whole seconds left, never folded into hours; "No time limit" without one.
std::string tethraRemainingTimeText(std::optional<double> secondsRemaining);
// The time the running session has left, drawn by `draw` from the manager's clock, and again
// every second while a page shows it; a session without a limit is drawn once. Nothing in the
// session ticks for it.
ui::Node tethraRemainingTime(const TethraSessionManager& session, std::function<ui::Node(std::optional<double>)> draw);

}  // namespace orvale
