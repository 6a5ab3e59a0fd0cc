/*
 * Turns the shared suite and the session's clock into what a status card shows. A missing suite, a
 * missing or empty name and a read error all give no app name. The time goes through a callback,
 * which leaves the styling to the calling card.
 */
#include "app/screens/home/TethraStatusText.h"

#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "platform/store/UserDefaults.h"

#include <cstdio>

namespace orvale {

std::optional<std::string> tethraSessionAppName(const std::shared_ptr<platform::UserDefaults>& sharedDefaults) {
  if (!sharedDefaults) return std::nullopt;
  try {
    auto name = sharedDefaults->stringForKey(std::string(Constants::Keys::tethraWidgetTargetAppName));
    if (!name || name->empty()) return std::nullopt;
    return name;
  } catch (const std::exception&) {
    return std::nullopt;  // whatever fails to read
  }
}

std::string tethraRemainingTimeText(std::optional<double> secondsRemaining) {
  if (!secondsRemaining) return "No time limit";
  // The fraction is cut off, not rounded: 3725.9 becomes 3725, and 62 minutes with 5 seconds over
  // print as "62:05".
  const auto whole = static_cast<long long>(*secondsRemaining);
  char out[32];
  std::snprintf(out, sizeof out, "%lld:%02lld", whole / 60, whole % 60);
  return out;
}

ui::Node tethraRemainingTime(const TethraSessionManager& session, std::function<ui::Node(std::optional<double>)> draw) {
  if (!session.sessionEndTime.get()) return draw(std::nullopt);
  // The timeline calls back after this function has returned, so the session must outlive the
  // node.
  const TethraSessionManager* s = &session;
  return ui::TimelineView(1, [s, draw = std::move(draw)](ui::Context&, double) { return draw(s->sessionTimeRemaining()); });
}

}  // namespace orvale
