#pragma once
// The Tethra widget's entries: whether a Tethra session runs, read from the one Boolean the
// app keeps in the app group. One entry per timeline, refreshed every 30 s; the app asks for a
// reload whenever the session changes.

#include "platform/store/Containers.h"
#include "platform/widgets/Timeline.h"

#include <string>

namespace orvale::widget {

struct TethraWidgetEntry {
  platform::Clock::WallTime date{};
  bool isActive = false;
  bool operator==(const TethraWidgetEntry&) const = default;
};

class TethraTimelineProvider final : public platform::widgets::TimelineProvider<TethraWidgetEntry> {
public:
  static constexpr platform::Clock::Duration kRefreshInterval = std::chrono::seconds(30);

  TethraTimelineProvider(std::string appGroupIdentifier, platform::ContainerPaths paths,
                         platform::Clock& clock = platform::Clock::system());
  const std::string& appGroupIdentifier() const { return appGroupIdentifier_; }

  // Always the active look; reads nothing.
  TethraWidgetEntry placeholder(const platform::widgets::TimelineContext& context) const override;
  void getSnapshot(const platform::widgets::TimelineContext& context,
                   std::function<void(TethraWidgetEntry)> completion) const override;
  // One entry; the next timeline 30 s after the time taken again once the entry is made.
  void getTimeline(const platform::widgets::TimelineContext& context,
                   std::function<void(platform::widgets::Timeline<TethraWidgetEntry>)> completion) const override;

  // The stored flag; false when the suite cannot be opened or the key is missing.
  bool readSessionFlag() const;

private:
  std::string appGroupIdentifier_;
  platform::ContainerPaths paths_;
  platform::Clock& clock_;
};

}  // namespace orvale::widget
