/*
 * Produces the Tethra widget's entries by reading one Boolean from the app group's defaults file
 * and stamping it with the clock. Snapshots and timelines share readSessionFlag(), while the
 * placeholder skips it. Results are handed to the completion before the method returns, and no
 * flag is cached between calls.
 */
#include "widget/TethraTimelineProvider.h"

#include "platform/store/UserDefaults.h"
#include "widget/WidgetLiterals.h"

#include <exception>
#include <filesystem>

namespace orvale::widget {

using platform::widgets::Timeline;
using platform::widgets::TimelineContext;
using platform::widgets::TimelineReloadPolicy;

// The clock is held by reference and must outlive the provider; the identifier and paths are
// owned.
TethraTimelineProvider::TethraTimelineProvider(std::string appGroupIdentifier, platform::ContainerPaths paths,
                                               platform::Clock& clock)
    : appGroupIdentifier_(std::move(appGroupIdentifier)), paths_(std::move(paths)), clock_(clock) {}

bool TethraTimelineProvider::readSessionFlag() const {
  try {
    // The widget only reads the app group: a suite the app never wrote is not created here.
    auto file = paths_.appGroupContainer(appGroupIdentifier_) / std::string(platform::UserDefaults::kFileName);
    // Tested before the defaults are opened, so a missing file gives false without UserDefaults
    // being constructed.
    if (!std::filesystem::exists(file)) return false;
    platform::UserDefaults defaults(file);
    return defaults.boolForKey(std::string(literals::tethraSessionActiveKey));
  } catch (const std::exception&) {
    return false;  // an unavailable suite reads as no session
  }
}

TethraWidgetEntry TethraTimelineProvider::placeholder(const TimelineContext&) const { return {clock_.now(), true}; }

void TethraTimelineProvider::getSnapshot(const TimelineContext&, std::function<void(TethraWidgetEntry)> completion) const {
  const bool active = readSessionFlag();
  completion(TethraWidgetEntry{clock_.now(), active});
}

void TethraTimelineProvider::getTimeline(const TimelineContext&,
                                         std::function<void(Timeline<TethraWidgetEntry>)> completion) const {
  const bool active = readSessionFlag();
  TethraWidgetEntry entry{clock_.now(), active};
  // The clock is read a second time: with an entry stamped 10:00:00 and the clock now at 10:00:01,
  // the reload is due at 10:00:31.
  const auto next = clock_.now() + kRefreshInterval;
  completion(Timeline<TethraWidgetEntry>{{entry}, TimelineReloadPolicy::after(next)});
}

}  // namespace orvale::widget
