#pragma once
// The two texts every Tethra status card shows: the app the last session was started for and
// the time the running session has left. Both cards that show a session derive them here.

#include <memory>
#include <optional>
#include <string>

namespace orvale {

namespace platform {
class UserDefaults;
}

// The name of the app stored as the last one used; "Unknown App" when there is no suite, no
// value, or a value that does not decode.
std::string tethraLastUsedAppName(const std::shared_ptr<platform::UserDefaults>& sharedDefaults);
// "%d:%02d" of the whole seconds left, never folded into hours; "Active" without a limit.
std::string tethraRemainingTimeText(std::optional<double> secondsRemaining);

}  // namespace orvale
