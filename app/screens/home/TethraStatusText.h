#pragma once
// The two texts every Tethra status card shows: the app the running session returns to and
// the time it has left. Both cards that show a session derive them here.

#include <memory>
#include <optional>
#include <string>

namespace orvale {

namespace platform {
class UserDefaults;
}

// The app the running session was started for, as the session wrote it for its widget; none
// for a session started without one (by a dictation) or when the suite holds no name. The last
// used app of an earlier session is not this session's.
std::optional<std::string> tethraSessionAppName(const std::shared_ptr<platform::UserDefaults>& sharedDefaults);
// "%d:%02d" of the whole seconds left, never folded into hours; "No time limit" without one.
std::string tethraRemainingTimeText(std::optional<double> secondsRemaining);

}  // namespace orvale
